#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# iophost-sbatch on a real Slurm: munged, slurmctld and slurmd started here on 127.0.0.1 with a
# configuration in a temporary directory, and stopped at the end. 60 frames in 6 tasks, one of
# them stopped by SIGTERM mid-run, come out identical to a one-process render (blinds that open
# over the whole shot) with no temporary file left; a command line that cannot work is refused
# before it is submitted.
#   slurm_farm_test.sh PROJECT_ROOT IOPHOST LOOPBACK_SHIM
set -euo pipefail

root=$1 iophost=$2 shim=$3
farm=$root/farm/slurm
work=$(mktemp -d)
export SLURM_CONF=$work/slurm.conf
pids=()
stop() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop EXIT
fail() {
  echo "FAIL: $1" >&2
  for log in "$work"/*.log "$work"/job*/summary.log "$work"/job*/task-*.log; do
    [ -f "$log" ] && { echo "== $log" >&2; tail -20 "$log" >&2; }
  done
  exit 1
}

free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 30000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return; fi
  done
}

# munge, with a key of this test's own.
mkdir -p "$work/munge" "$work/state" "$work/spool"
chmod 700 "$work/munge"
head -c 1024 /dev/urandom > "$work/munge/munge.key"
chmod 400 "$work/munge/munge.key"
munged --force --key-file="$work/munge/munge.key" --socket="$work/munge/munge.socket" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/munged.log" \
  --seed-file="$work/munge/munged.seed"
pids+=("$(cat "$work/munge/munged.pid")")

memory_mb=$(( $(sed -n 's/^MemTotal: *\([0-9]*\) kB/\1/p' /proc/meminfo) / 2048 ))
cat > "$SLURM_CONF" <<CONF
ClusterName=iophosttest
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/munge.socket,cred_expire=10
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerParameters=sched_interval=1
MpiDefault=none
ReturnToService=2
SlurmdParameters=config_overrides
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
MailProg=/bin/true
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$(nproc) RealMemory=$memory_mb State=UNKNOWN
PartitionName=farm Nodes=localhost Default=YES MaxTime=INFINITE State=UP
CONF
LD_PRELOAD=$shim slurmctld -D -i -f "$SLURM_CONF" > "$work/slurmctld.out" 2>&1 &
pids+=($!)
LD_PRELOAD=$shim slurmd -D -N localhost -f "$SLURM_CONF" > "$work/slurmd.out" 2>&1 &
pids+=($!)
for _ in $(seq 300); do
  sinfo -h -o %T 2>/dev/null | grep -qx idle && break
  sleep 0.2
done
sinfo -h -o %T 2>/dev/null | grep -qx idle || fail "the test's Slurm did not come up"

# 60 frames, each its own (bars scrolled by the frame), and a one-process render to match.
cd "$work"
oiiotool --pattern checker:width=37:height=23 1200x900 4 -d float -o base.exr >/dev/null
"$iophost" render Slatfall base.exr in.####.exr --frames 1-60 --expr offset=frame*3 --quiet >/dev/null
# The blinds open over the whole shot: each chunk must render its frames as part of it.
render=(render Slatfall "$work/in.####.exr" "$work/out.####.exr" --set size=7
        --set even_distribution=false --expr "grow=100 * (frame - first_frame) / (last_frame - first_frame)")
"$iophost" "${render[@]}" --frames 1-60 --quiet >/dev/null
for f in $(seq -f %04g 1 60); do mv "out.$f.exr" "one.$f.exr"; done

wait_for_job() {  # until job $1 has left the queue, at most $2 seconds
  for _ in $(seq $(($2 * 5))); do
    [ -z "$(squeue -h -j "$1" 2>/dev/null)" ] && return 0
    sleep 0.2
  done
  fail "job $1 did not end in $2 s"
}

"$farm/iophost-sbatch" --chunk 10 --threads 1 --job-dir "$work/job" --iophost "$iophost" \
  "${render[@]}" --frames 1-60 > submitted.txt
array=$(cat job/array-job) summary=$(cat job/summary-job)
grep -q "in 6 tasks of at most 10 frames" submitted.txt || fail "submitted: $(cat submitted.txt)"

# Task 2, once it has written a frame, is stopped as a farm stops a task it wants back.
for _ in $(seq 600); do
  grep -q '"status":"written"' job/task-2.jsonl 2>/dev/null && break
  sleep 0.1
done
grep -q '"status":"written"' job/task-2.jsonl || fail "task 2 never wrote a frame"
scancel --full --signal=TERM "${array}_2"
wait_for_job "$summary" 240

grep -q 'outcome":"interrupted' job/task-2.jsonl || fail "task 2 was not interrupted"
grep -q 'task 2 .*, run 2$' job/task-2.log || fail "task 2 was not run again"
tail -1 job/summary.log | grep -qx 'iophost-summary: 60 of 60 frames complete in 6 tasks; every frame is there' ||
  fail "summary: $(tail -1 job/summary.log)"
for f in $(seq -f %04g 1 60); do
  idiff -q -fail 0 -failpercent 0 "one.$f.exr" "out.$f.exr" >/dev/null ||
    fail "frame $f differs from the one-process render"
done
left=$(find . -maxdepth 1 -name '.*.iophost-*')
[ -z "$left" ] || fail "temporary files are left: $left"

# A command line that cannot work is refused before anything is submitted.
status=0
"$farm/iophost-sbatch" --chunk 100 --threads 1 --job-dir "$work/wrong" --iophost "$iophost" \
  render Slatfall "$work/in.####.exr" "$work/wrong.####.exr" --set nope=1 --frames 1-60 \
  >/dev/null 2>wrong.err || status=$?
[ "$status" = 2 ] || fail "a wrong command line gave status $status: $(cat wrong.err)"
grep -q "no knob 'nope'" wrong.err || fail "the wrong knob is not named: $(cat wrong.err)"
[ ! -e "$work/wrong" ] || fail "a refused submission left its job directory"
echo "PASS: 60 frames on Slurm through a stopped task, each as one run renders it, and a wrong command line refused"
