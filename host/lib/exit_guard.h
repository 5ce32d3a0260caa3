// SPDX-License-Identifier: Apache-2.0
// What exit() called on one of the host's own threads (by a node, a library) does before the C
// library runs any handler registered with atexit: glibc runs the handlers of threads that
// call exit() at once side by side, and a handler of a library that returns while another
// thread frees the block it sits in ends in a double free.
#ifndef IOPHOST_EXIT_GUARD_H
#define IOPHOST_EXIT_GUARD_H

namespace iophost {

/// What exit() on a guarded thread calls first (null: nothing). If it returns, exit() goes on.
void set_exit_guard_handler(void (*handler)());

/// While alive, an exit() called on this thread calls that handler first, from the thread's
/// own destructors, which glibc runs before anything registered with atexit. Make one at the
/// start of a thread's work, on that thread; it ends with the work.
class ExitGuard {
 public:
  ExitGuard();
  ~ExitGuard();
  ExitGuard(const ExitGuard&) = delete;
  ExitGuard& operator=(const ExitGuard&) = delete;
};

}  // namespace iophost

#endif
