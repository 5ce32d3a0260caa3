#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# iophost-sbatch on a cluster of machines: a controller and three compute nodes, each in a
# network namespace of its own with its own address on a bridge, its own host name and its own
# slurmd, all made here and removed at the end; they share this machine's file system as a
# studio's machines share its storage. The tasks, more than the nodes can run at once, spread
# over the nodes; one node is killed mid-task (its slurmd and its task), and Slurm runs its task
# again elsewhere; another sees the output directory read-only: its task's frames are rendered
# by another node, and it takes no other task of the job. The summary, sent to that node first,
# counts nothing there and runs again elsewhere. Every frame comes out identical to a
# one-process render, with no temporary file left.
#   slurm_cluster_test.sh PROJECT_ROOT IOPHOST
set -euo pipefail

root=$1 iophost=$2
farm=$root/farm/slurm
tag=$$
fabric=sff$tag
if [ "$(id -u)" -ne 0 ] || ! ip netns add "$fabric" 2>/dev/null; then
  echo "slurm_cluster_test: SKIPPED: no network namespaces can be made here (needs root); the single-machine Slurm test still runs"
  exit 0
fi
work=$(mktemp -d)
chmod 755 "$work"
export SLURM_CONF=$work/slurm.conf
nodes=(n1 n2 n3)
netns_of() { echo "sf$1$tag"; }
pids=()
stop() {
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  for ns in ctl "${nodes[@]}"; do
    for pid in $(ip netns pids "$(netns_of "$ns")" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
  done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  for ns in ctl "${nodes[@]}"; do ip netns del "$(netns_of "$ns")" 2>/dev/null || true; done
  ip netns del "$fabric" 2>/dev/null || true
  umount "$work/out" 2>/dev/null || true
  rm -rf "$work"
}
trap stop EXIT
fail() {
  echo "FAIL: $1" >&2
  for log in "$work"/*.log "$work"/job/summary.log "$work"/job/task-*.log; do
    [ -f "$log" ] && { echo "== $log" >&2; tail -15 "$log" >&2; }
  done
  exit 1
}
# Into a machine's network only: `ip netns exec` would also mount a /sys of its own, without
# the control groups that slurmd reads.
in_ns() { local ns=$1; shift; nsenter --net="/run/netns/$(netns_of "$ns")" "$@"; }
slurm=(in_ns ctl)  # the controller is reached from its machine
# shellcheck source=slurm_test_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/slurm_test_lib.sh"

# The network: a bridge in a namespace of its own, and each machine linked to it.
ip netns exec "$fabric" ip link add br0 type bridge
ip netns exec "$fabric" ip link set br0 up
address=1
for machine in ctl "${nodes[@]}"; do
  ns=$(netns_of "$machine")
  ip netns add "$ns"
  ip link add "h$machine$tag" type veth peer name "p$machine$tag"
  ip link set "h$machine$tag" netns "$ns"
  ip link set "p$machine$tag" netns "$fabric"
  ip netns exec "$fabric" ip link set "p$machine$tag" master br0 up
  in_ns "$machine" ip link set lo up
  in_ns "$machine" ip addr add "10.213.0.$address/24" dev "h$machine$tag"
  in_ns "$machine" ip link set "h$machine$tag" up
  address=$((address + 10))
done

mkdir -p "$work/out" "$work"/spool-n{1,2,3}
start_munge
memory_mb=$(( $(sed -n 's/^MemTotal: *\([0-9]*\) kB/\1/p' /proc/meminfo) / 8192 ))
{
  slurm_conf_common
  cat <<CONF
ClusterName=iophostcluster
SlurmctldHost=ctl(10.213.0.1)
SlurmctldPort=6817
SlurmdPort=6818
SlurmdSpoolDir=$work/spool-%n
SlurmdPidFile=$work/slurmd-%n.pid
SlurmdLogFile=$work/slurmd-%n.log
SlurmdTimeout=10
MessageTimeout=5
NodeName=n1 NodeAddr=10.213.0.11 CPUs=2 RealMemory=$memory_mb State=UNKNOWN
NodeName=n2 NodeAddr=10.213.0.21 CPUs=2 RealMemory=$memory_mb State=UNKNOWN
NodeName=n3 NodeAddr=10.213.0.31 CPUs=1 RealMemory=$memory_mb State=UNKNOWN
PartitionName=farm Nodes=n[1-3] Default=YES MaxTime=INFINITE State=UP
CONF
} > "$SLURM_CONF"

in_ns ctl unshare --uts sh -c 'hostname ctl; exec slurmctld -D -i -f "$SLURM_CONF"' \
  > "$work/slurmctld.out" 2>&1 &
pids+=($!)
# Each node its own host name; n3 sees the output directory read-only, as a node whose mount
# of the storage went wrong.
for node in "${nodes[@]}"; do
  readonly_out=''
  [ "$node" = n3 ] && readonly_out="mount --bind -o ro '$work/out' '$work/out';"
  in_ns "$node" unshare --uts --mount --propagation private sh -c \
    "hostname $node; $readonly_out exec slurmd -D -N $node -f '$SLURM_CONF'" \
    > "$work/slurmd-$node.out" 2>&1 &
  pids+=($!)
done
for _ in $(seq 300); do
  [ "$(in_ns ctl sinfo -h -o %T 2>/dev/null | grep -cx idle)" = 1 ] &&
    [ "$(in_ns ctl sinfo -h -N -o %T 2>/dev/null | grep -c idle)" = 3 ] && break
  sleep 0.2
done
[ "$(in_ns ctl sinfo -h -N -o %T 2>/dev/null | grep -c idle)" = 3 ] ||
  fail "the cluster did not come up: $(in_ns ctl sinfo -N 2>&1)"

# 36 frames, each its own, and a one-process render to match.
cd "$work"
oiiotool --pattern checker:width=37:height=23 960x540 4 -d float -o base.exr >/dev/null
"$iophost" render Slatfall base.exr in.####.exr --frames 1-36 --expr offset=frame*3 --quiet >/dev/null
render=(render Slatfall "$work/in.####.exr" "$work/out/out.####.exr" --set size=7
        --set even_distribution=false --expr "grow=100 * (frame - first_frame) / (last_frame - first_frame)")
"$iophost" render Slatfall "$work/in.####.exr" "$work/one.####.exr" "${render[@]:4}" \
  --frames 1-36 --quiet >/dev/null


in_ns ctl "$farm/iophost-sbatch" --chunk 3 --threads 1 --job-dir "$work/job" \
  --iophost "$iophost" "${render[@]}" --frames 1-36 > submitted.txt
array=$(cat job/array-job) summary=$(cat job/summary-job)
# Held until the tasks have ended, to be sent to the bad node then.
in_ns ctl scontrol hold "$summary"

# A node killed while its task renders: its slurmd and every process of its machine.
victim=''
for _ in $(seq 600); do
  for log in job/task-*.log; do
    [ -f "$log" ] || continue
    node=$(sed -n 's/.*, on \(n[12]\), run 1$/\1/p' "$log" | head -1)
    task=${log#job/task-}; task=${task%.log}
    if [ -n "$node" ] && grep -q '"status":"written"' "job/task-$task.jsonl" 2>/dev/null; then
      victim=$node
      break 2
    fi
  done
  sleep 0.1
done
[ -n "$victim" ] || fail "no task wrote a frame on n1 or n2"
for pid in $(ip netns pids "$(netns_of "$victim")"); do kill -9 "$pid" 2>/dev/null || true; done

wait_for_job "$array" 300
# The summary on n3 alone: it sees the output directory read-only, so it counts and cleans
# nothing there, and queues itself again off n3; it waits until the other node comes back.
survivor=n1
[ "$victim" = n2 ] || survivor=n2
in_ns ctl scontrol update NodeName="$survivor" State=DRAIN Reason=test
in_ns ctl scontrol release "$summary"
for _ in $(seq 600); do
  grep -q '^iophost-summary: queued to run again' job/summary.log 2>/dev/null && break
  sleep 0.1
done
grep -q '^iophost-summary: on n3, no file can be made in .*/out (Read-only file system): nothing is counted or cleaned from here$' job/summary.log &&
  grep -qx 'iophost-summary: queued to run again, not on n3' job/summary.log ||
  fail "the summary on n3: $(cat job/summary.log 2>&1)"
in_ns ctl scontrol show job "$summary" | grep -q 'ExcNodeList=n3$' ||
  fail "the summary is not kept off n3: $(in_ns ctl scontrol show job "$summary")"
in_ns ctl scontrol update NodeName="$survivor" State=RESUME
wait_for_job "$summary" 300
tail -1 job/summary.log | grep -qx 'iophost-summary: 36 of 36 frames complete in 12 tasks; every frame is there' ||
  fail "summary: $(tail -1 job/summary.log)"
grep -qx 'iophost-summary: the storage of these nodes failed a run: n3 (scontrol update .*' job/summary.log ||
  fail "the summary does not name n3: $(cat job/summary.log)"
# n3 failed one task, and took no other: a second task there would fail as the first did.
on_n3=$(cat job/task-*.runs | awk '$2 == "n3"' | wc -l)
[ "$on_n3" = 1 ] || fail "iophost ran $on_n3 times on n3, whose storage failed the first: $(cat job/task-*.runs)"
ran_on=$(sed -n 's/.*, on \(n[0-9]\), run [0-9]*$/\1/p' job/task-*.log | sort -u | tr '\n' ' ')
[ "$(wc -w <<<"$ran_on")" -ge 2 ] || fail "the tasks ran on $ran_on only"
grep -h 'ended with status' job/task-*.log | grep -q 'not on n3' ||
  fail "no task was kept off n3, whose output directory is read-only: $(cat job/task-*.log)"
for f in $(seq -f %04g 1 36); do
  idiff -q -fail 0 -failpercent 0 "one.$f.exr" "out/out.$f.exr" >/dev/null ||
    fail "frame $f differs from the one-process render"
done
left=$(find out -name '.*.iophost-*')
[ -z "$left" ] || fail "temporary files are left: $left"
echo "PASS: 36 frames in 12 tasks on 3 nodes ($ran_on), through the loss of $victim and a read-only n3 that took one task and no summary"
