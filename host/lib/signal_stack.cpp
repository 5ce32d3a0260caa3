// SPDX-License-Identifier: Apache-2.0
#include "signal_stack.h"

#include <signal.h>
#include <sys/mman.h>

namespace iophost {

namespace {

// Enough for a handler that writes a few lines and removes files.
const std::size_t kStackBytes = 64 * 1024;

}  // namespace

SignalStack::SignalStack() {
  void* memory =
      mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = kStackBytes;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(memory, kStackBytes);
    return;
  }
  memory_ = memory;
  size_ = kStackBytes;
}

SignalStack::~SignalStack() {
  if (!memory_) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  if (sigaltstack(&off, nullptr) == 0) munmap(memory_, size_);
}

}  // namespace iophost
