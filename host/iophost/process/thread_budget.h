// SPDX-License-Identifier: Apache-2.0
// How many threads iophost may start, and how a render shares them out: a container's task cap
// or a user's process limit gets fewer threads at work, never a thread waited for in vain.
#ifndef IOPHOST_THREAD_BUDGET_H
#define IOPHOST_THREAD_BUDGET_H

namespace iophost {

/// Tasks this process may still start by the limits the system sets: what the pids.max of its
/// control group (and of each above it, cgroup v2 and v1) leaves beside pids.current, and
/// what RLIMIT_NPROC leaves beside the tasks its user runs (not for root, which it does not
/// bind); whichever is less; -1 where neither limits it.
long tasks_left_by_limits();

/// Starts up to `wanted` threads that only wait, and says how many started, once all have
/// ended: what may be started now, whatever else limits it (a task cap that no file shows,
/// memory for stacks).
long threads_that_start(long wanted);

/// The threads of a render, out of `tasks` that may start (-1: no limit). For `render` threads
/// (--threads) a render starts about 3 × `render`: the image library's pool, the EXR codec's
/// and the node's (each of `render`, the caller among them), beside the pipeline's workers, one
/// that drains the libraries' messages and a few of the libraries' own.
struct ThreadShares {
  unsigned render;  // the node's, the image library's and the codec's threads, each
  long workers;     // the pipeline's workers at most; -1: as many as it wants
};

/// How many threads of each kind fit in `tasks`, with `wanted` render threads at most: as
/// many render threads as leave room for at least two workers, and at least one.
ThreadShares share_threads(unsigned wanted, long tasks);

/// The tasks a render of `wanted` threads starts at most, with every frame in flight it may
/// have: what to ask threads_that_start() for.
long tasks_wanted(unsigned wanted);

}  // namespace iophost

#endif
