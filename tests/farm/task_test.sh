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
# The controller's record of job 77: its task 1 (this one), and its tasks 2 to 5, waiting.
# FAKE_LOST_UPDATES updates are answered but lost, as when the controller is busy.
cat > "$work/bin/scontrol" <<'SH'
#!/usr/bin/env bash
printf '%s\n' "$*" >> "$FAKE_DIR/scontrol.log"
state=$FAKE_DIR/slurm
mkdir -p "$state"
excluded() { cat "$state/$1" 2>/dev/null || echo '(null)'; }
case $1 in
  show)
    case $2 in
      job)
        if [ -e "$state/held" ]; then
          echo "JobId=77_1 JobName=iophost JobState=PENDING Reason=job_requeued_in_held_state Restarts=$((FAKE_RESTARTS + 1)) Partition=farm ExcNodeList=$(excluded own)"
        else
          echo "JobId=77_1 JobName=iophost JobState=$FAKE_STATE Reason=None Restarts=$FAKE_RESTARTS BatchFlag=1 Partition=farm ExcNodeList=$(excluded own)"
        fi
        [ "${!#}" != 77 ] ||
          echo "JobId=90 ArrayJobId=77 ArrayTaskId=2-5 JobName=iophost JobState=PENDING Reason=Resources Partition=farm ExcNodeList=$(excluded waiting)" ;;
      partition) echo "PartitionName=$4 State=UP Nodes=${FAKE_NODES:-n1,n2,n3,n-first,$(hostname)}" ;;
      hostnames) tr , '\n' <<<"$3" ;;
    esac ;;
  update)
    job=${2#JobId=} nodes=${3#ExcNodeList=}
    lost=$(cat "$state/lost" 2>/dev/null || echo "${FAKE_LOST_UPDATES:-0}")
    if [ "$lost" -gt 0 ]; then echo $((lost - 1)) > "$state/lost"; exit 0; fi
    echo 0 > "$state/lost"
    [ "$job" = 77 ] && echo "$nodes" > "$state/waiting"
    if [ -e "$state/held" ]; then echo "$nodes" > "$state/own"; exit 0; fi
    echo "77_1: Job is no longer pending execution" >&2
    exit 1 ;;
  requeuehold) touch "$state/held" ;;
  release) rm "$state/held" ;;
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

here=$(hostname)
# Runs the task as run RUN (SLURM_RESTART_COUNT) with the stand-ins' state cleared, its output in
# $work/out and what it asked of Slurm in $asked.
run_task_as() {
  local run=$1
  rm -rf "$work/scontrol.log" "$work/slurm" "$job"/task-1.status
  SLURM_ARRAY_JOB_ID=77 SLURM_ARRAY_TASK_ID=1 SLURM_RESTART_COUNT=$run \
    "$root/farm/slurm/iophost-task" "$job" "$root/farm/slurm" > "$work/out" 2>&1 || true
  asked=$(cat "$work/scontrol.log" 2>/dev/null || true)
}
# The line numbers of the asks in $asked that are exactly $1, or nothing.
asked_at() { { grep -nxF -- "$1" <<<"$asked" || true; } | cut -d: -f1 | paste -sd' ' -; }

# A run queued again off its node is queued held, kept off the node, and let go only once the
# record shows it; the job's waiting tasks are kept off the node before that.
kept_off_held() {
  local name=$1 nodes=$2 waiting hold own go
  waiting=$(asked_at "update JobId=77 ExcNodeList=$nodes")
  hold=$(asked_at 'requeuehold 77_1')
  own=$(asked_at "update JobId=77_1 ExcNodeList=$nodes")
  go=$(asked_at 'release 77_1')
  [ -n "$hold" ] && [ -n "$own" ] && [ -n "$go" ] && [ "${own##* }" -lt "$go" ] &&
    [ "${own%% *}" -gt "$hold" ] || fail "$name: not held, kept off $nodes and let go: $asked"
  [ -z "$waiting" ] || [ "${waiting%% *}" -lt "$hold" ] ||
    fail "$name: the waiting tasks were kept off after the requeue: $asked"
  [ "$(cat "$work/slurm/own")" = "$nodes" ] || fail "$name: the record keeps it off $(cat "$work/slurm/own")"
  [ ! -e "$work/slurm/held" ] || fail "$name: left held"
}

# name | status | JSON lines | JobState | Restarts of the job | SLURM_RESTART_COUNT | runs that came to nothing before | queued again (no, requeue, or held off this node) | the log's last line holds
while IFS='|' read -r name status lines state restarts run before queued said; do
  rm -f "$job"/task-1.* "$job/bad-nodes"
  [ "$before" = 0 ] || echo "$before" > "$job/task-1.fruitless"
  logged=''
  [ -z "$lines" ] || logged=${!lines}
  FAKE_STATUS=$status FAKE_LOG=$logged FAKE_STATE=$state FAKE_RESTARTS=$restarts run_task_as "$run"
  case $queued in
    requeue) grep -qx 'requeue 77_1' <<<"$asked" && ! grep -q ExcNodeList <<<"$asked" ||
               fail "$name: not queued again, or kept off a node: $asked" ;;
    held) kept_off_held "$name" "$here"
          grep -qx "update JobId=77 ExcNodeList=$here" <<<"$asked" ||
            fail "$name: the job's waiting tasks are not kept off the node: $asked" ;;
    no) ! grep -q 'requeue' <<<"$asked" || fail "$name: queued again: $asked" ;;
  esac
  last=$(tail -1 "$work/out")
  [[ $last == "iophost-task: task 1 run $((run + 1)) ended with status $status: "*"$said"* ]] ||
    fail "$name: its last line: $last"
  [ "$(cat "$job/task-1.status")" = "$status" ] || fail "$name: status file $(cat "$job/task-1.status")"
done <<'CASES'
rendered|0|written|RUNNING|0|0|0|no|rendered frames 11-20
a command line that cannot work|2|bad|RUNNING|0|0|0|no|cannot work
stopped after writing frames, however often|143|written|RUNNING|9|9|2|requeue|queued to run again
stopped before writing a frame|143||RUNNING|1|1|0|requeue|queued to run again
stopped before writing a frame, out of tries|143||RUNNING|3|3|2|no|3 runs came to nothing, more than --retries 2
stopped while the job is cancelled|143|written|CANCELLED|0|0|0|no|the job is being cancelled
stopped while the job is preempted to be requeued|143|written|PREEMPTED|0|0|0|no|the job is PREEMPTED, and Slurm runs it again itself
stopped while Slurm says nothing of the job|143|written||0|0|0|no|Slurm says nothing of the job
failed|1|bad|RUNNING|0|0|0|requeue|queued to run again
failed on the node's storage|1|readonly_fs|RUNNING|0|0|0|held|queued to run again, not on
a temporary file gone before its rename|1|gone|RUNNING|0|0|0|held|queued to run again, not on
failed, out of tries|1|bad|RUNNING|2|2|2|no|3 runs came to nothing
a stale run of a node that came back|1|bad|RUNNING|2|1|0|no|the task has moved on to run 3
CASES
grep -q -- '--frame-range 1-20' "$work/iophost.args" || fail "no --frame-range: $(cat "$work/iophost.args")"

# The job learns its bad nodes: each node whose storage failed a run is named in the job
# directory, and every task run again, and every task not run yet, is kept off them all,
# whatever ended its own run; a request the controller lost is made again before the run is
# let go.
rm -f "$job"/task-1.*
echo n-first > "$job/bad-nodes"
both=$(printf '%s\n' n-first "$here" | sort -u | paste -sd, -)
FAKE_LOST_UPDATES=2 FAKE_STATUS=1 FAKE_LOG=$readonly_fs FAKE_STATE=RUNNING FAKE_RESTARTS=0 run_task_as 0
kept_off_held "the second bad node" "$both"
[ "$(cat "$work/slurm/waiting")" = "$both" ] || fail "the waiting tasks are kept off $(cat "$work/slurm/waiting")"
[ "$(sort -u "$job/bad-nodes" | paste -sd, -)" = "$both" ] || fail "the bad nodes: $(cat "$job/bad-nodes")"
rm -f "$job"/task-1.*
printf 'n-first\nn-second\n' > "$job/bad-nodes"
FAKE_STATUS=143 FAKE_LOG=$written FAKE_STATE=RUNNING FAKE_RESTARTS=0 run_task_as 0
kept_off_held "a run stopped by a signal" n-first,n-second
grep -q "ended with status 143: stopped by a signal; queued to run again, not on n-first,n-second" "$work/out" ||
  fail "a run stopped by a signal: $(cat "$work/out")"
# A record that never shows the nodes kept off: the run is let go all the same, and says so.
rm -f "$job"/task-1.*
FAKE_LOST_UPDATES=99 FAKE_STATUS=143 FAKE_LOG=$written FAKE_STATE=RUNNING FAKE_RESTARTS=0 run_task_as 0
grep -qx 'release 77_1' <<<"$asked" || fail "a run whose record never shows it kept off is left held: $asked"
grep -q "does not keep it off n-first,n-second" "$work/out" || fail "the record that does not keep it off: $(cat "$work/out")"
printf 'n-first\n%s\n' "$here" > "$job/bad-nodes"
# When every node the job may run on has failed it, the task is not run again, and the waiting
# tasks are left to run where they can rather than wait for ever.
rm -f "$job"/task-1.*
FAKE_NODES=$both FAKE_STATUS=1 FAKE_LOG=$readonly_fs FAKE_STATE=RUNNING FAKE_RESTARTS=0 run_task_as 0
! grep -q 'requeue\|ExcNodeList' <<<"$asked" || fail "every node bad, yet asked: $asked"
grep -q "the storage of every node the job may run on has failed a run ($both), so it is not run again" \
  "$work/out" || fail "every node bad: $(tail -1 "$work/out")"
# A task that lands on a bad node (queued again by Slurm itself, before the job knew the node)
# goes elsewhere without rendering, and without using up a try; one whose record keeps it off
# the node already renders where Slurm put it.
rm -f "$job"/task-1.* "$work/iophost.args"
FAKE_STATUS=0 FAKE_LOG='' FAKE_STATE=RUNNING FAKE_RESTARTS=0 run_task_as 0
[ ! -e "$work/iophost.args" ] && [ ! -e "$job/task-1.fruitless" ] || fail "a task rendered on a bad node"
kept_off_held "a task on a bad node" "$both"
grep -qx "iophost-task: task 1 run 1 renders nothing on $here, whose storage failed a run of the job: queued to run again, not on $both" \
  "$work/out" || fail "a task on a bad node: $(cat "$work/out")"
rm -rf "$work/slurm"
mkdir "$work/slurm"
echo "$here" > "$work/slurm/own"
SLURM_ARRAY_JOB_ID=77 SLURM_ARRAY_TASK_ID=1 SLURM_RESTART_COUNT=0 FAKE_STATUS=0 FAKE_LOG='' \
  FAKE_STATE=RUNNING FAKE_RESTARTS=0 "$root/farm/slurm/iophost-task" "$job" "$root/farm/slurm" > "$work/out" 2>&1
[ -e "$work/iophost.args" ] || fail "a task Slurm put on a node it was kept off did not render: $(cat "$work/out")"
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
FAKE_SIGNAL_TASK=1 FAKE_STATUS=0 FAKE_LOG='' FAKE_STATE=RUNNING FAKE_RESTARTS=0 run_task_as 0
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
    SLURM_ARRAY_TASK_ID=1 SLURM_RESTART_COUNT=$1 "$root/farm/slurm/iophost-task" "$job" "$root/farm/slurm" > "$work/out"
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
  SLURM_ARRAY_TASK_ID=1 SLURM_RESTART_COUNT=1 "$root/farm/slurm/iophost-task" "$job" "$root/farm/slurm" >/dev/null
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
"$root/farm/slurm/iophost-summary" "$job" "$root/farm/slurm" > "$work/summary" 2>&1 || status=$?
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

# The summary counts and cleans only from a sound view of the storage: the job directory's own
# files readable, a probe made, read and removed where the tasks wrote their frames, and two
# looks that count alike. On a node without one it counts and cleans nothing, and queues itself
# again off that node, and off the job's bad nodes, held until the record shows it.
cat > "$work/bin/iophost" <<'SH'
#!/usr/bin/env bash
[ -z "${IOPHOST_ENDED_RUNS:-}" ] || echo cleaned >> "$FAKE_DIR/verified"
looks=$(($(cat "$FAKE_DIR/looks" 2>/dev/null || echo 0) + 1))
echo "$looks" > "$FAKE_DIR/looks"
complete=36
[ -z "${FAKE_FLICKER:-}" ] || complete=$((30 + looks))
echo "iophost: $complete of 36 frames complete" >&2
[ "$complete" = 36 ]
SH
mkdir -p "$work/frames"
frame_in() { echo "{\"event\":\"frame\",\"frame\":11,\"in\":\"in.0011.exr\",\"out\":\"$1/out.0011.exr\",\"status\":\"written\"}"; }
# name | the directory the log says frames went to | what else is wrong | the line that says why
while IFS='|' read -r name dir wrong why; do
  rm -rf "$job"/task-* "$job/bad-nodes" "$work/scontrol.log" "$work/slurm" "$work/verified" "$work/looks"
  printf '1-10\n11-20\n' > "$job/chunks"
  for task in 0 1; do echo 0 > "$job/task-$task.status"; done
  frame_in "$dir" > "$job/task-1.jsonl"
  echo n7 > "$job/bad-nodes"
  flicker=''
  case $wrong in
    chunks) : > "$job/chunks" ;;
    flicker) flicker=1 ;;
  esac
  status=0
  FAKE_FLICKER=$flicker SLURM_JOB_ID=88 FAKE_RESTARTS=0 FAKE_STATE=RUNNING \
    "$root/farm/slurm/iophost-summary" "$job" "$root/farm/slurm" > "$work/summary" 2>&1 || status=$?
  asked=$(cat "$work/scontrol.log" 2>/dev/null || true)
  if [ -z "$why" ]; then
    [ "$status" = 0 ] && [ "$(tail -1 "$work/summary")" = 'iophost-summary: 36 of 36 frames complete in 2 tasks; every frame is there' ] &&
      ! grep -q requeue <<<"$asked" || fail "$name: $(cat "$work/summary") $asked"
    continue
  fi
  grep -qx "iophost-summary: on $here, $why: nothing is counted or cleaned from here" "$work/summary" ||
    fail "$name: $(cat "$work/summary")"
  ! grep -q '^iophost-summary: [0-9]* of [0-9]* frames' "$work/summary" && [ ! -e "$work/verified" ] ||
    fail "$name: counted or cleaned from an unsound view: $(cat "$work/summary")"
  avoid=$(printf '%s\n' n7 "$here" | sort -u | paste -sd, -)
  hold=$(asked_at 'requeuehold 88') own=$(asked_at "update JobId=88 ExcNodeList=$avoid") go=$(asked_at 'release 88')
  [ -n "$hold" ] && [ -n "$own" ] && [ -n "$go" ] && [ "$hold" -lt "${own%% *}" ] && [ "${own##* }" -lt "$go" ] ||
    fail "$name: not queued again held off $avoid: $asked"
  [ "$(tail -1 "$work/summary")" = "iophost-summary: queued to run again, not on $avoid" ] ||
    fail "$name: its last line: $(tail -1 "$work/summary")"
  grep -qx "$here" "$job/bad-nodes" || fail "$name: the node is not named a bad node"
done <<CASES
a sound view|$work/frames||
a directory the tasks wrote to, not there|$work/lost-mount||no file can be made in $work/lost-mount (No such file or directory)
the job directory's chunks, empty|$work/frames|chunks|the job directory's chunks cannot be read
two looks that count differently|$work/frames|flicker|two looks at the frames differ (31 of 36 frames complete, then 32 of 36 frames complete)
CASES
[ -z "$(ls -A "$work/frames")" ] || fail "a probe is left: $(ls -A "$work/frames")"
# Where no node the summary may run on sees the storage soundly, it stops asking.
rm -rf "$job"/task-* "$work/scontrol.log" "$work/slurm" "$work/verified"
frame_in "$work/lost-mount" > "$job/task-1.jsonl"
status=0
FAKE_NODES=n7,$here SLURM_JOB_ID=88 FAKE_RESTARTS=0 FAKE_STATE=RUNNING \
  "$root/farm/slurm/iophost-summary" "$job" "$root/farm/slurm" > "$work/summary" 2>&1 || status=$?
[ "$status" = 1 ] && ! grep -q requeue "$work/scontrol.log" &&
  [ "$(tail -1 "$work/summary")" = "iophost-summary: no node the summary may run on has sound storage ($(printf '%s\n' n7 "$here" | sort -u | paste -sd, -)), so it is not run again" ] ||
  fail "no sound node: $status $(cat "$work/summary")"
echo "task_test: every case held"
