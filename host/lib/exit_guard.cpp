// SPDX-License-Identifier: Apache-2.0
#include "exit_guard.h"

#include <atomic>

namespace iophost {

namespace {

std::atomic<void (*)()> guard_handler{nullptr};

// Destroyed when the thread ends, or on exit() from it: the handler runs only in the second
// case, while a guard is alive, since a thread that ends ends its guards first.
struct ThreadEnd {
  int guards = 0;
  ~ThreadEnd() {
    void (*handler)() = guard_handler.load();
    if (guards > 0 && handler) handler();
  }
};
thread_local ThreadEnd thread_end;

}  // namespace

void set_exit_guard_handler(void (*handler)()) {
  guard_handler.store(handler);
}

ExitGuard::ExitGuard() {
  ++thread_end.guards;
}

ExitGuard::~ExitGuard() {
  --thread_end.guards;
}

}  // namespace iophost
