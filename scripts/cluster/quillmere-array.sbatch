#!/usr/bin/env bash
#SBATCH --job-name=quillmere
#SBATCH --output=quillmere-%A_%a.log
#SBATCH --open-mode=append
#SBATCH --requeue
#
# One part of a quillmere-batch job per array task:
#
#   sbatch --array=0-99 --cpus-per-task=8 quillmere-array.sbatch \
#          --files-from /shared/archive.list -o /shared/text
#
# Every argument goes to quillmere-batch unchanged (sources or --files-from,
# -o DIR, --types, --tree, --timeout ...); this script adds the task's part
# (--shard), --resume, its own --report and -j. All tasks must be given
# the same sources and the same -o DIR on a filesystem every node sees.
#
# Environment (sbatch passes the submitting shell's environment on):
#   QM_BATCH       the quillmere-batch program (default: the one on PATH)
#   QM_REPORT_DIR  where task reports go (default: the submission directory)
#   QM_SHARDS      the number of parts; needed when resubmitting only some
#                  indices (--array=3,17), since the part count must not change
set -uo pipefail

if [[ -z ${SLURM_ARRAY_TASK_ID:-} ]]; then
  echo "quillmere-array: submit with sbatch --array=0-(N-1)" >&2
  exit 2
fi
task=$SLURM_ARRAY_TASK_ID

# A partial array (--array=3,17) has a smaller task count than the job it
# resumes; computing parts from it would convert the wrong documents.
shards=${QM_SHARDS:-}
if [[ -z $shards ]]; then
  if [[ ${SLURM_ARRAY_TASK_MIN:-0} != 0 ||
        $((SLURM_ARRAY_TASK_MAX + 1)) != "$SLURM_ARRAY_TASK_COUNT" ]]; then
    echo "quillmere-array: --array=${SLURM_ARRAY_TASK_MIN}-${SLURM_ARRAY_TASK_MAX} with" \
         "$SLURM_ARRAY_TASK_COUNT tasks is not 0-(N-1); set QM_SHARDS=N, the original count" >&2
    exit 2
  fi
  shards=$SLURM_ARRAY_TASK_COUNT
fi
if ! [[ $shards =~ ^[1-9][0-9]*$ ]] || ((task >= shards)); then
  echo "quillmere-array: task $task is not one of $shards parts" >&2
  exit 2
fi

report_dir=${QM_REPORT_DIR:-${SLURM_SUBMIT_DIR:-.}}
mkdir -p "$report_dir" || exit 2
report=$report_dir/quillmere-${SLURM_ARRAY_JOB_ID}_${task}
# A requeued task writes a new report rather than truncating the first one.
if ((${SLURM_RESTART_COUNT:-0} > 0)); then
  report+=.r$SLURM_RESTART_COUNT
fi
report+=.jsonl

batch=${QM_BATCH:-quillmere-batch}
# Array indices and quillmere-batch's parts both count from 0.
part=$task/$shards
echo "quillmere-array: task $task, part $part, on $(hostname -s), report $report" >&2
"$batch" --shard "$part" --resume --report "$report" \
  -j "${SLURM_CPUS_PER_TASK:-1}" "$@"
status=$?

# The task's state says whether its part ran to the end. Documents that failed
# (encrypted, damaged...) are in the report; a rerun skips them (the target's
# manifest remembers them) unless --retry-failed is passed on.
case $status in
  0) exit 0 ;;
  1) echo "quillmere-array: some documents failed or were partly converted; see $report" >&2
     exit 0 ;;
  *) exit "$status" ;;
esac
