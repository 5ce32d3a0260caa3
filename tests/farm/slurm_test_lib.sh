# SPDX-License-Identifier: Apache-2.0
# What the Slurm tests share, sourced by each: munged with a key of the test's own, the
# settings of a scheduler that only this test uses, and waiting for a job to end. Each test
# sets `work` (its directory), `pids` (the daemons it stops), `slurm` (the words that run a
# Slurm command where the controller is reached) and its own `fail`.

# munged on a socket and a key in $work.
start_munge() {
  mkdir -p "$work/munge"
  chmod 700 "$work/munge"
  head -c 1024 /dev/urandom > "$work/munge/munge.key"
  chmod 400 "$work/munge/munge.key"
  munged --force --key-file="$work/munge/munge.key" --socket="$work/munge/munge.socket" \
    --pid-file="$work/munge/munged.pid" --log-file="$work/munged.log" \
    --seed-file="$work/munge/munged.seed"
  pids+=("$(cat "$work/munge/munged.pid")")
}

# The slurm.conf lines of every test's scheduler: root runs it, with munge, no accounting, and
# a scheduler that looks at its queue every second.
slurm_conf_common() {
  mkdir -p "$work/state"
  cat <<CONF
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/munge.socket,cred_expire=10
StateSaveLocation=$work/state
SlurmctldPidFile=$work/slurmctld.pid
SlurmctldLogFile=$work/slurmctld.log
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
CONF
}

# Until job $1 has left the queue, at most $2 seconds.
wait_for_job() {
  for _ in $(seq $(($2 * 5))); do
    [ -z "$("${slurm[@]}" squeue -h -j "$1" 2>/dev/null)" ] && return 0
    sleep 0.2
  done
  fail "job $1 did not end in $2 s: $("${slurm[@]}" squeue 2>&1)"
}
