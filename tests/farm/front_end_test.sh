#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# iophost-sbatch's own checks, with stand-ins for sbatch and scancel that record what they are
# asked and answer as Slurm would (or refuse a chosen call): a job directory that Slurm's log
# patterns or the shell would change is refused before anything is made or submitted, numbers
# are decimal, and a summary job that sbatch refuses cancels the array job queued before it.
#   front_end_test.sh PROJECT_ROOT IOPHOST
set -euo pipefail

root=$1 iophost=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "front_end_test: $*" >&2; exit 1; }

mkdir "$work/bin"
cat > "$work/bin/sbatch" <<'SH'
#!/usr/bin/env bash
calls=$(( $(cat "$FAKE_DIR/sbatch.calls" 2>/dev/null || echo 0) + 1 ))
echo "$calls" > "$FAKE_DIR/sbatch.calls"
printf '%s\n' "$*" >> "$FAKE_DIR/sbatch.log"
[ "$calls" = "${FAKE_SBATCH_REFUSES:-}" ] && { echo "sbatch: error: refused" >&2; exit 1; }
echo "$((100 + calls))"
SH
cat > "$work/bin/scancel" <<'SH'
#!/usr/bin/env bash
printf '%s\n' "$*" >> "$FAKE_DIR/scancel.log"
SH
chmod +x "$work/bin/sbatch" "$work/bin/scancel"
export PATH="$work/bin:$PATH" FAKE_DIR="$work"

mkdir "$work/plates" "$work/renders"
oiiotool --pattern constant:color=0.5 8x6 3 -d half -o "$work/plates/in.0001.exr" >/dev/null
for f in $(seq -f %04g 2 20); do ln -s in.0001.exr "$work/plates/in.$f.exr"; done
render=(render Slatfall "$work/plates/in.####.exr" "$work/renders/out.####.exr" --frames 1-20)
# Runs iophost-sbatch in a fresh folder with these arguments before the render; its status, and
# what it said, in $status and $said.
submit() {
  rm -f "$work/sbatch.calls" "$work/sbatch.log" "$work/scancel.log"
  rm -rf "$work/here" && mkdir "$work/here"
  status=0
  said=$(cd "$work/here" && "$root/farm/slurm/iophost-sbatch" --iophost "$iophost" "$@" \
           -- "${render[@]}" 2>&1) || status=$?
}
submitted() { [ -s "$work/sbatch.log" ]; }

# Refused before anything is made or submitted: status 2, one line naming the fault.
while IFS='|' read -r name dir expected; do
  submit --job-dir "$dir"
  [ "$status" = 2 ] || fail "$name: status $status: $said"
  [[ $said == "iophost-sbatch: error: "*"$expected"* ]] || fail "$name: not said: $said"
  ! submitted || fail "$name: submitted: $(cat "$work/sbatch.log")"
  [ -z "$(ls -A "$work/here")" ] || fail "$name: left $(ls -A "$work/here")"
done <<'CASES'
a per cent sign|url%20shot|holds % or \
a Slurm pattern|job-%x|holds % or \
a backslash|back\slash|holds % or \
CASES
submit --job-dir $'ends-in-a-line-break\n'
[ "$status" = 2 ] && [[ $said == *"holds a line break"* ]] || fail "a line break: $status: $said"
! submitted && [ -z "$(ls -A "$work/here")" ] || fail "a line break: something was made"

# A name that starts with '-' is a name: the job directory is made and given to Slurm whole.
submit --job-dir -dash
[ "$status" = 0 ] || fail "a leading dash: status $status: $said"
grep -qF -- "--output=$work/here/-dash/task-%a.log" "$work/sbatch.log" ||
  fail "a leading dash: $(cat "$work/sbatch.log")"

# A job directory that holds another job's files is never reused.
mkdir -p "$work/used" && touch "$work/used/task-0.log"
submit --job-dir "$work/used"
[ "$status" = 2 ] && [[ $said == *"holds another job's files"* ]] || fail "a used job directory: $status: $said"
! submitted || fail "a used job directory: submitted"

# Both jobs may run again when their node is lost; the ids for a pipeline; one task is a task.
submit --parsable --chunk 100
[ "$status" = 0 ] || fail "--parsable: $status: $said"
[ "$(grep -c -- '--requeue' "$work/sbatch.log")" = 2 ] || fail "--requeue: $(cat "$work/sbatch.log")"
[ "$(sed -n 1,2p <<<"$said" | tr '\n' ' ')" = "101 102 " ] &&
  [ -d "$(sed -n 3p <<<"$said")" ] || fail "--parsable: $said"
submit --chunk 100
[[ $said == *"in 1 task of at most 100 frames"* ]] || fail "one task: $said"

# Numbers with leading zeros are decimal, as the tasks' arithmetic must read them.
submit --retries 08 --chunk 010
[ "$status" = 0 ] || fail "leading zeros: status $status: $said"
job=$(ls -d "$work"/here/iophost-job.*)
grep -qx 'RETRIES=8' "$job/settings" || fail "--retries 08: $(cat "$job/settings")"
[ "$(wc -l < "$job/chunks")" = 2 ] || fail "--chunk 010: $(cat "$job/chunks")"

# A render that would fail is found by a dry run before anything is submitted: a misspelt knob
# (status 2), a missing frame (status 1).
render=(render Slatfall "$work/plates/in.####.exr" "$work/renders/out.####.exr" --frames 1-20
        --set sise=3)
submit
[ "$status" = 2 ] && [[ $said == *"no knob 'sise'"*"nothing was submitted"* ]] ||
  fail "a misspelt knob: $status: $said"
! submitted && [ -z "$(ls -A "$work/here")" ] || fail "a misspelt knob: something was made"
render=(render Slatfall "$work/plates/in.####.exr" "$work/renders/out.####.exr" --frames 1-21)
submit
[ "$status" = 1 ] && [[ $said == *"frame 21 is missing"* ]] || fail "a missing frame: $status: $said"
! submitted || fail "a missing frame: submitted"

# Every task is given the whole shot's range, so that first_frame and last_frame are the shot's.
render=(render Slatfall "$work/plates/in.####.exr" "$work/renders/out.####.exr" --frames 3-20x2)
submit --chunk 4
[ "$status" = 0 ] || fail "the range: $status: $said"
grep -qx 'RANGE=3-19' "$(ls -d "$work"/here/iophost-job.*)/settings" || fail "the range: not 3-19"
render=(render Slatfall "$work/plates/in.####.exr" "$work/renders/out.####.exr" --frames 1-20)

# The array job refused: nothing is left. The summary job refused: the array job is cancelled.
FAKE_SBATCH_REFUSES=1 submit
[ "$status" = 1 ] && [[ $said == *"refused the render's array job; nothing was submitted"* ]] ||
  fail "array refused: $status: $said"
[ -z "$(ls -A "$work/here")" ] || fail "array refused: left $(ls -A "$work/here")"
FAKE_SBATCH_REFUSES=2 submit
[ "$status" = 1 ] && [[ $said == *"refused the summary job; job 101, already queued, is cancelled"* ]] ||
  fail "summary refused: $status: $said"
[ "$(cat "$work/scancel.log")" = 101 ] || fail "summary refused: scancel $(cat "$work/scancel.log" 2>&1)"
echo "front_end_test: every refusal and quoting case held"
