#!/usr/bin/env bash
# Whole-process comparison on one machine, with public tools only: a 4-task
# Slurm array (one CPU per task) against one quillmere-batch -j 2 over the same
# documents, and an array whose tasks do nothing (the scheduling cost alone).
# Only wall times compare: the tasks are not children of this script. Runs
# itself inside tests/cluster/local-slurm (root; see the README).
# Usage: array_vs_single.sh BUILD_DIR DOCS_DIR [RUNS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
if [[ -z ${QM_SLURM_DIR:-} ]]; then
  QM_SLURM_COMMAND_SECONDS=3600 exec "$source_dir/tests/cluster/local-slurm" "$0" "$@"
fi
batch=$(realpath "$1")/bin/quillmere-batch
docs=$(realpath "$2")
runs=${3:-5}
work=$QM_SLURM_DIR
mkdir -p "$work/empty"

array() {   # SOURCE PROGRAM: submits a 4-task array and waits for it
  rm -rf "$work/array" "$work/reports"
  local job
  job=$(QM_BATCH=$2 QM_REPORT_DIR=$work/reports sbatch --parsable --array=0-3 --cpus-per-task=1 \
    --chdir="$work" --output="$work/task-%A_%a.log" \
    "$source_dir/scripts/cluster/quillmere-array.sbatch" "$1" -o "$work/array" --quiet)
  while [[ -n $(squeue -h -j "$job") ]]; do sleep 0.1; done
}
single() {
  rm -rf "$work/single"
  "$batch" -j 2 --quiet "$docs" -o "$work/single" || true
}
time_it() {
  /usr/bin/time -f "%e s wall, %U s user, %S s sys: $1" "${@:2}"
}
export -f array single
export work batch docs source_dir
for ((i = 0; i < runs; i++)); do
  time_it "array of 4, tasks doing nothing" bash -c "array $work/empty /bin/true"
  time_it "array of 4 tasks, 1 CPU each" bash -c "array $docs $batch"
  time_it "one quillmere-batch -j 2" bash -c single
done
