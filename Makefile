# The two commands of the README: `make run` and `make test`.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps deps-run deps-package configure build test sanitize run package clean

all: build

# scripts/install-deps by profile: running needs only the build profile.
deps:
	@bash scripts/install-deps
deps-run:
	@bash scripts/install-deps build
deps-package:
	@bash scripts/install-deps build package

# A cache made for another checkout (a copied or moved tree) names that
# tree's sources, and cmake refuses it: start that build's configuration afresh.
forget-foreign-cache = @if [ -f $(BUILD)/CMakeCache.txt ] && \
	  ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$(CURDIR)" $(BUILD)/CMakeCache.txt; then \
	  echo "$(BUILD)/CMakeCache.txt belongs to another checkout: configuring afresh"; \
	  rm -rf $(BUILD)/CMakeCache.txt $(BUILD)/CMakeFiles; fi

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

configure:
	$(forget-foreign-cache)
	@$(MAKE) --no-print-directory $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: deps
	@$(MAKE) --no-print-directory build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

# Address and undefined-behaviour sanitizers, without the Qt realisation.
sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE=ON -DQM_WITH_QT=OFF -DQM_WITH_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/leak_suppressions.txt \
	  ctest --output-on-failure -j $(JOBS) -LE qt --timeout 1800

run: deps-run
	@$(MAKE) --no-print-directory build
	@bash scripts/run-quillmere $(BUILD)/bin/quillmere

# The Debian package, in $(BUILD)/package/.
# Configures again, so that tools installed since the first configure are found.
package: deps-package
	$(forget-foreign-cache)
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	@$(MAKE) --no-print-directory build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
