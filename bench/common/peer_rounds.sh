# Sourced by the peer_times.sh scripts: whole-process time of our extract
# programs and their peers over a list of documents, each tool run once per
# document, ROUNDS rounds, as the CPU and wall seconds /usr/bin/time reports
# for each whole round.
#
# Takes the caller's arguments BUILD_DIR [CORPUS_DIR] [ROUNDS] and sets
# $build, $corpus, $rounds, $list (a file for the caller to fill with the
# documents' paths) and $out (a scratch folder); both go at exit.
build=${1:?usage: peer_times.sh BUILD_DIR [CORPUS_DIR] [ROUNDS]}
corpus=${2:-$(dirname "$0")/../../../shared/corpus}
rounds=${3:-5}
list=$(mktemp)
out=$(mktemp -d)
trap 'rm -rf "$list" "$out"' EXIT

# time_rounds NAME COMMAND: COMMAND is shell text run with $f set to each
# document of $list.
time_rounds() {
  i=0
  while [ $i -lt "$rounds" ]; do
    /usr/bin/time -f "$1 %e s wall %U s user %S s system" \
      sh -c "while read -r f; do $2; done <\"$list\"" 2>&1 | tail -1
    i=$((i + 1))
  done
}
