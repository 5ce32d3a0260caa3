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
slurm=()  # the controller is on this machine
# shellcheck source=slurm_test_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/slurm_test_lib.sh"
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

start_munge
mkdir -p "$work/spool"
memory_mb=$(( $(sed -n 's/^MemTotal: *\([0-9]*\) kB/\1/p' /proc/meminfo) / 2048 ))
{
  slurm_conf_common
  cat <<CONF
ClusterName=iophosttest
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmdSpoolDir=$work/spool
SlurmdPidFile=$work/slurmd.pid
SlurmdLogFile=$work/slurmd.log
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$(nproc) RealMemory=$memory_mb State=UNKNOWN
PartitionName=farm Nodes=localhost Default=YES MaxTime=INFINITE State=UP
CONF
} > "$SLURM_CONF"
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
