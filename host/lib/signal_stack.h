// SPDX-License-Identifier: Apache-2.0
// An alternate stack for the signal handlers of one thread, so that a crash handler still runs
// on a thread that overflowed its own stack (a node that recurses without bound).
#ifndef IOPHOST_SIGNAL_STACK_H
#define IOPHOST_SIGNAL_STACK_H

#include <cstddef>

namespace iophost {

/// While alive, the calling thread's handlers installed with SA_ONSTACK run on a stack of its
/// own. Where none can be had, the thread goes on without one. Make it and let it go on the
/// same thread.
class SignalStack {
 public:
  SignalStack();
  ~SignalStack();
  SignalStack(const SignalStack&) = delete;
  SignalStack& operator=(const SignalStack&) = delete;

 private:
  void* memory_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace iophost

#endif
