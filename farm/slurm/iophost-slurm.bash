# SPDX-License-Identifier: Apache-2.0
# What iophost-task and iophost-summary ask of Slurm, sourced by both: keeping a job's runs off
# the nodes whose storage failed, and checking that the controller's record of the job says so.
# Slurm takes a job's excluded nodes only while it waits, so a run that is to go elsewhere is
# queued again held, kept off those nodes, and let go once the record shows it.

# The value of FIELD in the record on standard input.
field() { sed -n "s/.*[[:space:]]$1=\([^[:space:]]*\).*/\1/p" | head -1; }

# Slurm's host list (n[1-3],gpu7) as one name a line, sorted.
node_names() {
  [ -n "$1" ] && [ "$1" != "(null)" ] || return 0
  scontrol show hostnames "$1" 2>/dev/null | sort -u
}

# Whether the excluded nodes of every waiting record of JOB (an array's pending tasks, one
# run queued again) hold every node of the comma list NODES.
kept_off() {
  local job=$1 nodes=$2 records record missing
  records=$(scontrol show job -o "$job" 2>/dev/null) || return 1
  [ -n "$records" ] || return 1
  while IFS= read -r record; do
    case " $record" in
      *" JobState=PENDING "* | *" Reason=job_requeued_in_held_state "*) ;;
      *) continue ;;
    esac
    missing=$(comm -23 <(tr , '\n' <<<"$nodes" | sort -u) \
                       <(node_names "$(field ExcNodeList <<<" $record")"))
    [ -z "$missing" ] || return 1
  done <<<"$records"
}

# Keeps every waiting run of JOB off the nodes of the comma list NODES, asking again while the
# controller's record does not show it, at most five times. Slurm refuses the request for the
# tasks that are running, which this leaves be.
keep_off() {
  local job=$1 nodes=$2 ask
  for ask in 1 2 3 4 5; do
    scontrol update JobId="$job" ExcNodeList="$nodes" >/dev/null 2>&1
    kept_off "$job" "$nodes" && return 0
    [ "$ask" = 5 ] || sleep 1
  done
  return 1
}

# Whether the comma list NODES holds every node of every partition JOB may run in.
every_node_of() {
  local job=$1 nodes=$2 partitions partition all
  partitions=$(scontrol show job -o "$job" 2>/dev/null | field Partition)
  [ -n "$partitions" ] || return 1
  all=$(for partition in ${partitions//,/ }; do
          node_names "$(scontrol show partition -o "$partition" 2>/dev/null | field Nodes)"
        done | sort -u)
  [ -n "$all" ] && [ -z "$(comm -23 <(printf '%s\n' "$all") <(tr , '\n' <<<"$nodes" | sort -u))" ]
}

# Lets JOB, queued again held, go: a few asks, since a job left held would never run again.
let_go() {
  local ask
  for ask in 1 2 3; do
    scontrol release "$1" >/dev/null 2>&1 && return 0
    sleep 1
  done
  return 1
}

# Queues JOB to run again off the comma list NODES, held until the controller's record keeps it
# off them. Says on standard output what became of it, as the end of a sentence, and returns
# 1 when Slurm would not queue it again.
queue_again_off() {
  local job=$1 nodes=$2
  if ! scontrol requeuehold "$job"; then
    echo "Slurm would not queue it again"
    return 1
  fi
  local kept=true
  keep_off "$job" "$nodes" || kept=false
  if ! let_go "$job"; then
    echo "queued to run again, but Slurm holds it: scontrol release $job lets it go"
  elif $kept; then
    echo "queued to run again, not on $nodes"
  else
    echo "queued to run again, though Slurm's record of it does not keep it off $nodes"
  fi
}
