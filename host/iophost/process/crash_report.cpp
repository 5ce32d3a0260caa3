// SPDX-License-Identifier: Apache-2.0
#include "process/crash_report.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "process/interruption.h"
#include "process/printable.h"

namespace iophost {

namespace {

const size_t kLongest = 4096;

// A name the handler may read while another thread changes another one: it reads a slot only
// while `used` is set, and a slot is written only while it is not.
struct Slot {
  std::atomic<bool> used{false};
  char text[kLongest];
};

// Frames in flight hold a temporary file each, at most 64 of them; more are still removed by an
// interruption or an exit, only not after a crash.
Slot temporary_files[64];
Slot rendering;           // "node NAME crashed while rendering WHAT"
bool over_a_bar = false;  // standard error is a terminal, where a progress bar may stand

void copy_into(Slot& slot, const std::string& text) {
  const size_t n = std::min(text.size(), kLongest - 1);
  std::memcpy(slot.text, text.data(), n);
  slot.text[n] = '\0';
  slot.used.store(true, std::memory_order_release);
}

void say_raw(const char* text) {
  if (write(original_stderr(), text, std::strlen(text)) < 0) {
    // Nowhere left to say it; the signal still tells.
  }
}

const char* signal_name(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    default:
      return "SIGABRT";
  }
}

void on_crash(int signal) {
  for (Slot& slot : temporary_files) {
    if (slot.used.load(std::memory_order_acquire)) unlink(slot.text);
  }
  say_raw(over_a_bar ? "\r\033[Kiophost: error: " : "iophost: error: ");
  if (rendering.used.load(std::memory_order_acquire)) {
    say_raw(rendering.text);
    say_raw(" (");
    say_raw(signal_name(signal));
    say_raw(")\n");
  } else {
    say_raw("crashed (");
    say_raw(signal_name(signal));
    say_raw(")\n");
  }
  // The handler was reset on entry: the signal, raised again, ends the process as it would have.
  ::signal(signal, SIG_DFL);
  raise(signal);
}

}  // namespace

void report_crashes() {
  over_a_bar = isatty(original_stderr()) != 0;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_crash;
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(signal, &action, nullptr);
}

RenderingNow::RenderingNow(const std::string& class_name, const std::string& what) {
  copy_into(rendering,
            "node " + printable(class_name) + " crashed while rendering " + printable(what));
}

RenderingNow::~RenderingNow() {
  rendering.used.store(false, std::memory_order_release);
}

void crash_may_remove(const std::string& path) {
  for (Slot& slot : temporary_files) {
    if (slot.used.load(std::memory_order_acquire)) continue;
    copy_into(slot, path);
    return;
  }
}

void crash_need_not_remove(const std::string& path) {
  for (Slot& slot : temporary_files) {
    if (slot.used.load(std::memory_order_acquire) && path == slot.text) {
      slot.used.store(false, std::memory_order_release);
      return;
    }
  }
}

}  // namespace iophost
