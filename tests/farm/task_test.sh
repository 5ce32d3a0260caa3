#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# What a task of iophost-sbatch does when its run ends, and what its summary says, with stand-ins for scontrol (which
# answers for the job as the case says and records what it is asked) and for iophost (which
# logs the case's JSON lines and ends with its status): which runs are queued again, which are
# kept off their node, which leave the task be, and the line each ends its log with.
#   task_test.sh PROJECT_ROOT
set -euo pipefail

root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "task_test: $*" >&2; exit 1; }

mkdir "$work/bin"
cat > "$work/bin/scontrol" <<'SH'
#!/usr/bin/env bash
printf '%s\n' "$*" >> "$FAKE_DIR/scontrol.log"
case $1 in
  show) echo "JobId=$3 JobName=iophost"
        echo "   JobState=$FAKE_STATE Reason=None Restarts=$FAKE_RESTARTS BatchFlag=1" ;;
esac
SH
cat > "$work/bin/iophost" <<'SH'
#!/usr/bin/env bash
if [ "$1" = frames ]; then  # frames A-B --chunk 1
  IFS=- read -r first last <<<"$2"
  seq "$first" "$last"
  exit 0
fi
printf '%s\n' "$*" > "$FAKE_DIR/iophost.args"
if [ -n "${FAKE_SIGNAL_TASK:-}" ]; then
  # The task is signalled the moment iophost starts: the signal must reach iophost.
  trap 'echo TERM > "$FAKE_DIR/iophost.term"; exit 143' TERM
  kill -TERM "$PPID"
  sleep 5 &
  wait
  exit 0
fi
[ -n "$FAKE_LOG" ] && printf '%s\n' "$FAKE_LOG" >&2
exit "$FAKE_STATUS"
SH
chmod +x "$work/bin/scontrol" "$work/bin/iophost"
export PATH="$work/bin:$PATH" FAKE_DIR="$work"

job=$work/job
mkdir "$job"
printf '1-10\n11-20\n' > "$job/chunks"
printf '%s\0' render Slatfall in.####.exr out.####.exr > "$job/command"
printf 'IOPHOST=%q\nTHREADS=2\nRETRIES=2\nFRAMES=1-20\nRANGE=1-20\n' "$work/bin/iophost" > "$job/settings"

written='{"event":"frame","frame":11,"status":"written"}'
readonly_fs='{"event":"error","message":"cannot write out.0011.exr: Read-only file system"}'
gone='{"event":"error","message":"cannot write out.0011.exr: cannot rename .out.0011.exr.iophost-n1.7.AbCdEf over it: No such file or directory"}'
bad='{"event":"error","message":"cannot read in.0011.exr: not a picture"}'

# name | status | JSON lines | JobState | Restarts of the job | SLURM_RESTART_COUNT | runs that came to nothing before | queued again | kept off the node | the log's last line holds
while IFS='|' read -r name status lines state restarts run before requeued excluded said; do
  rm -f "$work/scontrol.log" "$job"/task-1.* "$job/bad-nodes"
  [ "$before" = 0 ] || echo "$before" > "$job/task-1.fruitless"
  logged=''
  [ -z "$lines" ] || logged=${!lines}
  FAKE_STATUS=$status FAKE_LOG=$logged FAKE_STATE=$state FAKE_RESTARTS=$restarts \
    SLURM_ARRAY_JOB_ID=77 SLURM_ARRAY_TASK_ID=1 SLURM_RESTART_COUNT=$run \
    "$root/farm/slurm/iophost-task" "$job" > "$work/out" 2>&1 || true
  asked=$(cat "$work/scontrol.log" 2>/dev/null || true)
  if [ "$requeued" = yes ]; then
    grep -qx 'requeue 77_1' <<<"$asked" || fail "$name: not queued again: $asked"
  else
    ! grep -q requeue <<<"$asked" || fail "$name: queued again: $asked"
  fi
  if [ "$excluded" = yes ]; then
    grep -qx "update JobId=77_1 ExcNodeList=$(hostname)" <<<"$asked" || fail "$name: not kept off: $asked"
  else
    ! grep -q ExcNodeList <<<"$asked" || fail "$name: kept off the node: $asked"
  fi
  last=$(tail -1 "$work/out")
  [[ $last == "iophost-task: task 1 run $((run + 1)) ended with status $status: "*"$said"* ]] ||
    fail "$name: its last line: $last"
  [ "$(cat "$job/task-1.status")" = "$status" ] || fail "$name: status file $(cat "$job/task-1.status")"
done <<'CASES'
rendered|0|written|RUNNING|0|0|0|no|no|rendered frames 11-20
a command line that cannot work|2|bad|RUNNING|0|0|0|no|no|cannot work
stopped after writing frames, however often|143|written|RUNNING|9|9|2|yes|no|queued to run again
stopped before writing a frame|143||RUNNING|1|1|0|yes|no|queued to run again
stopped before writing a frame, out of tries|143||RUNNING|3|3|2|no|no|3 runs came to nothing, more than --retries 2
stopped while the job is cancelled|143|written|CANCELLED|0|0|0|no|no|the job is being cancelled
stopped while the job is preempted to be requeued|143|written|PREEMPTED|0|0|0|no|no|the job is PREEMPTED, and Slurm runs it again itself
stopped while Slurm says nothing of the job|143|written||0|0|0|no|no|Slurm says nothing of the job
failed|1|bad|RUNNING|0|0|0|yes|no|queued to run again
failed on the node's storage|1|readonly_fs|RUNNING|0|0|0|yes|yes|queued to run again, not on
a temporary file gone before its rename|1|gone|RUNNING|0|0|0|yes|yes|queued to run again, not on
failed, out of tries|1|bad|RUNNING|2|2|2|no|no|3 runs came to nothing
a stale run of a node that came back|1|bad|RUNNING|2|1|0|no|no|the task has moved on to run 3
CASES
grep -q -- '--frame-range 1-20' "$work/iophost.args" || fail "no --frame-range: $(cat "$work/iophost.args")"

# The job learns its bad nodes: each node whose storage failed a run is named in the job
# directory, and every task run again is kept off them all, whatever ended its own run.
rm -f "$work/scontrol.log" "$job"/task-1.* "$job/bad-nodes"
echo n-first > "$job/bad-nodes"
FAKE_STATUS=1 FAKE_LOG=$readonly_fs FAKE_STATE=RUNNING FAKE_RESTARTS=0 SLURM_ARRAY_JOB_ID=77 \
  SLURM_ARRAY_TASK_ID=1 SLURM_RESTART_COUNT=0 "$root/farm/slurm/iophost-task" "$job" >/dev/null 2>&1 || true
both=$(printf '%s\n' n-first "$(hostname)" | sort -u | paste -sd, -)
grep -qx "update JobId=77_1 ExcNodeList=$both" "$work/scontrol.log" ||
  fail "not kept off every bad node: $(cat "$work/scontrol.log")"
[ "$(sort -u "$job/bad-nodes" | paste -sd, -)" = "$both" ] || fail "the bad nodes: $(cat "$job/bad-nodes")"
rm -f "$work/scontrol.log" "$job"/task-1.*
FAKE_STATUS=143 FAKE_LOG=$written FAKE_STATE=RUNNING FAKE_RESTARTS=0 SLURM_ARRAY_JOB_ID=77 \
  SLURM_ARRAY_TASK_ID=1 SLURM_RESTART_COUNT=0 "$root/farm/slurm/iophost-task" "$job" >/dev/null 2>&1 || true
grep -qx "update JobId=77_1 ExcNodeList=$both" "$work/scontrol.log" ||
  fail "a run stopped by a signal is not kept off the bad nodes: $(cat "$work/scontrol.log")"
rm -f "$job/bad-nodes"

# A signal that reaches the task as iophost starts, before the task has recorded its pid, still
# goes on to iophost, and the task ends as a stopped run does. The record of runs is a FIFO
# whose reader comes a second late, which holds the task just there, while iophost signals it.
rm -f "$work/scontrol.log" "$job"/task-1.* "$work/iophost.term"
mkfifo "$job/task-1.runs"
(
  exec 3>"$job/task-1.runs"  # the earlier runs, read first: none
  exec 3>&-
  sleep 1
  cat "$job/task-1.runs" >/dev/null
) &
FAKE_SIGNAL_TASK=1 FAKE_STATUS=0 FAKE_LOG='' FAKE_STATE=RUNNING FAKE_RESTARTS=0 \
  SLURM_ARRAY_JOB_ID=77 SLURM_ARRAY_TASK_ID=1 SLURM_RESTART_COUNT=0 \
  "$root/farm/slurm/iophost-task" "$job" > "$work/out" 2>&1 || true
[ -e "$work/iophost.term" ] || fail "a signal before the task had iophost's pid did not reach it"
grep -q 'ended with status 143: stopped by a signal before it wrote a frame' "$work/out" ||
  fail "the signalled run: $(cat "$work/out")"
wait
rm -f "$job/task-1.runs"

# --overwrite: no frame is skipped for being there, but a run again renders only the frames the
# task's own runs have not written.
sed -i 's/^OVERWRITE=.*//' "$job/settings"
echo 'OVERWRITE=1' >> "$job/settings"
rm -f "$job"/task-1.*
run_task() {
  FAKE_STATUS=0 FAKE_LOG='' FAKE_STATE=RUNNING FAKE_RESTARTS=$1 SLURM_ARRAY_JOB_ID=77 \
    SLURM_ARRAY_TASK_ID=1 SLURM_RESTART_COUNT=$1 "$root/farm/slurm/iophost-task" "$job" > "$work/out"
}
run_task 0
args=$(cat "$work/iophost.args")
[[ $args == "--frames 11-20 --frame-range 1-20 --threads 2 "* ]] || fail "--overwrite, run 1: $args"
printf '%s\n' '{"event":"frame","time":"t","frame":11,"in":"a","out":"b","status":"written"}' \
  '{"event":"frame","time":"t","frame":12,"in":"a","out":"b","status":"written"}' \
  '{"event":"frame","time":"t","frame":13,"in":"a","out":"b","status":"failed"}' >> "$job/task-1.jsonl"
run_task 1
args=$(cat "$work/iophost.args")
[[ $args == "--frames 13,14,15,16,17,18,19,20 --frame-range 1-20 --threads 2 "* ]] ||
  fail "--overwrite, run 2: $args"
for f in $(seq 13 20); do
  echo "{\"event\":\"frame\",\"time\":\"t\",\"frame\":$f,\"status\":\"written\"}" >> "$job/task-1.jsonl"
done
rm -f "$work/iophost.args"
run_task 2
[ ! -e "$work/iophost.args" ] || fail "--overwrite, run 3 rendered: $(cat "$work/iophost.args")"
grep -q 'its earlier runs rendered frames 11-20' "$work/out" || fail "--overwrite, run 3: $(cat "$work/out")"
sed -i 's/^OVERWRITE=.*//' "$job/settings"

# The runs before this one are over, on whatever node they ran: iophost is told, so that it
# removes their temporary files; this run is recorded for the next.
rm -f "$job"/task-1.*
echo "0 hung-node 4242" > "$job/task-1.runs"
cat >> "$work/bin/iophost" <<'SH'
SH
sed -i 's|^exit "$FAKE_STATUS"$|cp "$IOPHOST_ENDED_RUNS" "$FAKE_DIR/ended"; exit "$FAKE_STATUS"|' "$work/bin/iophost"
FAKE_STATUS=0 FAKE_LOG='' FAKE_STATE=RUNNING FAKE_RESTARTS=1 SLURM_ARRAY_JOB_ID=77 \
  SLURM_ARRAY_TASK_ID=1 SLURM_RESTART_COUNT=1 "$root/farm/slurm/iophost-task" "$job" >/dev/null
[ "$(cat "$work/ended")" = "hung-node 4242" ] || fail "the ended runs: $(cat "$work/ended")"
[ "$(sed -n 2p "$job/task-1.runs" | cut -d' ' -f1-2)" = "1 $(hostname)" ] ||
  fail "this run is not recorded: $(cat "$job/task-1.runs")"
# The summary: a cancelled task is told as cancelled, the frames not there as the first 20 and
# a count, and the last line names them all, as ranges.
cat > "$work/bin/iophost" <<'SH'
#!/usr/bin/env bash
for f in $(seq 11 36); do echo "iophost: frame $f: out.$f.exr is missing" >&2; done
echo "iophost: 10 of 36 frames complete; not complete: 11-36" >&2
exit 1
SH
rm -f "$job"/task-*
printf 'n7\nn3\nn7\n' > "$job/bad-nodes"
echo 0 > "$job/task-0.status"
echo 143 > "$job/task-1.status"
printf '%s\n' 'iophost-task: task 1 (job 77_1), frames 11-20, on n1, run 1' \
  'iophost-task: task 1 run 1 ended with status 143: stopped by a signal; the job is being cancelled, so it is not run again' \
  > "$job/task-1.log"
status=0
"$root/farm/slurm/iophost-summary" "$job" > "$work/summary" 2>&1 || status=$?
[ "$status" = 1 ] || fail "the summary's status: $status"
grep -qx 'iophost-summary: task 1 (frames 11-20) was cancelled after 1 run(s)' "$work/summary" ||
  fail "the cancelled task: $(cat "$work/summary")"
grep -q '^iophost-summary: the storage of these nodes failed a run: n3, n7 (scontrol update NodeName=NODE State=DRAIN' "$work/summary" ||
  fail "the bad nodes are not named: $(cat "$work/summary")"
[ "$(grep -c '^iophost-summary: frame ' "$work/summary")" = 20 ] &&
  grep -qx 'iophost-summary: and 6 more frames not complete' "$work/summary" ||
  fail "the missing frames: $(cat "$work/summary")"
[ "$(tail -1 "$work/summary")" = "iophost-summary: 10 of 36 frames complete (not complete: 11-36); 1 of 2 tasks failed or were cancelled" ] ||
  fail "the last line: $(tail -1 "$work/summary")"
echo "task_test: every case held"
