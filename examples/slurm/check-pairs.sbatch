#!/bin/bash
# One task of a Slurm job array that checks a list of (formula, answer) pairs
# with satvet. Task i checks the pairs on lines (i-1)*PAIRS_PER_TASK+1 to
# i*PAIRS_PER_TASK of LIST with STEP, the step that checks one pair as the
# recipes with GNU parallel define it ("$check_pair", with {1} and {2} for the
# pair's paths), and writes their summary lines to results/i.txt, whole or not
# at all. A task whose results/i.txt is there already checks nothing.
#
# Where STEP is the recipes' own (satvet's, or satvet-large's), satvet-many
# checks the whole chunk at once, reading each formula once for all its
# answers, and writes the same lines; any other step runs pair by pair.
#
#   mkdir -p logs results
#   sbatch --array=1-TASKS%K check-pairs.sbatch LIST PAIRS_PER_TASK "$check_pair"
#
# See "On a Slurm cluster" in satvet's documentation (docs/slurm.md).
#SBATCH --job-name=check-pairs
#SBATCH --output=logs/%x-%A_%a.out
#SBATCH --open-mode=append
#SBATCH --requeue
#SBATCH --ntasks=1
set -euo pipefail
shopt -s extglob

if [ $# -ne 3 ] || [ -z "$3" ] || [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  echo "usage: sbatch --array=1-TASKS%K check-pairs.sbatch LIST PAIRS_PER_TASK \"\$check_pair\"" >&2
  exit 2
fi
list=$1
per_task=$2
task=$SLURM_ARRAY_TASK_ID
result=results/$task.txt
if [ -e "$result" ]; then
  echo "task $task: $result is there already, nothing to check"
  exit 0
fi

# The step of the recipes (docs/recipes.md, "The step for one pair"), word for
# word, and the same turned to satvet-large as the recipes turn it.
recipe_step=$(cat <<'EOF'
{ satvet {1} {2} 2>&1; echo "$?"; } | awk '
  /^Clause / { n++ }
  { message = last; last = $0 }
  END {
    if (last == 0) print (n == 0 ? "satisfying" : n == 1 ? "1 clause unsatisfied" : n " clauses unsatisfied")
    else if (last == 255) print message
    else if (last == 126 || last == 127) print "not checked: " message
    else print "satvet ended with status " last
  }'
EOF
)
recipe_large_step=$(printf '%s\n' "$recipe_step" | sed 's/^{ satvet /{ satvet-large /')
case $3 in
  "$recipe_step") program=satvet many=(satvet-many) ;;
  "$recipe_large_step") program=satvet-large many=(satvet-many --large) ;;
  *) program= ;;
esac

chunk() {
  awk -v first=$(( (task - 1) * per_task + 1 )) -v last=$(( task * per_task )) \
    'NR > last { exit } NR >= first' "$list"
}
# Written aside under a name of this run's own, then renamed: a run killed
# part-way leaves no result, and no two runs mix their lines.
partial=$result.part-$SLURM_JOB_ID

# satvet-many only where the step's own program is there too: where the shell
# cannot run satvet, the step's lines say so, pair by pair.
if [ -n "$program" ] && type -P satvet-many "$program" >/dev/null; then
  # As many formulas at once as the task has CPUs (--cpus-per-task).
  if chunk | "${many[@]}" --jobs "${SLURM_CPUS_PER_TASK:-1}" - >"$partial"; then
    how="by satvet-many"
  else
    statuses=("${PIPESTATUS[@]}")
    rm -f "$partial"
    if [ "${statuses[1]}" -ne 0 ]; then
      echo "task $task: satvet-many ended with status ${statuses[1]}; no result written" >&2
      exit "${statuses[1]}"
    fi
    exit "${statuses[0]}"
  fi
else
  # The step as GNU parallel runs it, with the pair's paths, quoted, for {1}
  # and {2}, and the list's columns as GNU parallel takes them (split at each
  # TAB, white space trimmed; no {2} on a line without a TAB), so that each
  # pair's line is the one the other recipes write.
  step=$(printf '%s\n' "$3" | sed 's/{1}/"$1"/g; s/{2}/${2+"$2"}/g')
  blank=$' \t\v\f\r'
  chunk |
    while IFS= read -r line; do
      formula=${line%%$'\t'*}
      answer=${line:${#formula}+1}
      answer=${answer%%$'\t'*}
      formula=${formula##+([$blank])} formula=${formula%%+([$blank])}
      answer=${answer##+([$blank])} answer=${answer%%+([$blank])}
      if [[ $line == *$'\t'* ]]; then paths=("$formula" "$answer"); else paths=("$formula"); fi
      verdict=$(sh -c "$step" sh "${paths[@]}" </dev/null)
      printf '%s\t%s\t%s\n' "$formula" "$answer" "$verdict"
    done >"$partial"
  how="pair by pair"
fi
mv "$partial" "$result"
echo "task $task: $(wc -l <"$result") pairs checked $how"
