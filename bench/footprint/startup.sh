#!/bin/sh
# Builds two empty programs, one linked against libBrindlecap.so and one not,
# so that their whole-process difference is the library's own start-up cost
# (the dynamic loader mapping it and its dependencies, their initialisers):
#   bench/footprint/startup.sh [BIN_DIR] OUT_DIR
# then time OUT_DIR/with_library against OUT_DIR/without_library.
bin=$(cd "${1:-$(dirname "$0")/../../build/bin}" && pwd)
out=${2:?usage: startup.sh [BIN_DIR] OUT_DIR}
mkdir -p "$out"
printf 'int main(void) { return 0; }\n' >"$out/empty.c"
cc -O2 -o "$out/without_library" "$out/empty.c"
cc -O2 -o "$out/with_library" "$out/empty.c" -Wl,--no-as-needed -L"$bin" -lBrindlecap -Wl,-rpath,"$bin"
