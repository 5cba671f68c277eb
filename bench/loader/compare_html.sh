#!/usr/bin/env bash
# Whole-process comparison on the corpus's HTML pages: loaddoc against
# w3m -dump and pandoc -t plain, each run over every page ROUNDS times.
# Usage: bench/loader/compare_html.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
corpus=$(cd "$(dirname "$0")/../../../shared/corpus/html" 2>/dev/null && pwd) || {
  echo "corpus not found" >&2
  exit 1
}
pages=("$corpus"/*.htm "$corpus"/*.html)

run() {
  local name=$1
  shift
  /usr/bin/time -f "$name: %e s wall, %U s user, %S s system, %M KB peak (last process)" \
    bash -c 'for ((r = 0; r < '"$rounds"'; r++)); do for p in "$@"; do '"$*"' "$p" >/dev/null 2>&1 || true; done; done' _ "${pages[@]}"
}

run loaddoc "$build/bin/loaddoc"
command -v w3m >/dev/null && run "w3m -dump" w3m -dump -T text/html
command -v pandoc >/dev/null && run "pandoc -t plain" pandoc -f html -t plain
