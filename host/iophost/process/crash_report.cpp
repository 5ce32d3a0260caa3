// SPDX-License-Identifier: Apache-2.0
#include "process/crash_report.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>

#include "process/interruption.h"
#include "process/printable.h"
#include "process/run_log.h"
#include "signal_stack.h"

namespace iophost {

namespace {

const size_t kLongest = 4096;

// A name the handler may read while another thread changes another one: it reads a slot only
// while `used` is set, and a slot is written only while it is not.
struct Slot {
  std::atomic<bool> used{false};
  char text[kLongest];
};

// Frames in flight hold a temporary file each, at most kCrashRemovableFiles of them; more are still
// removed by an interruption or an exit, only not after a crash.
Slot temporary_files[kCrashRemovableFiles];
Slot rendering;           // "node NAME crashed while rendering WHAT"
Slot rendering_json;      // the same as a JSON string, without its closing quote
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

// Whether the crash is the node's: on a thread that runs its code while a frame renders.
bool node_crashed() {
  return node_code_running() && rendering.used.load(std::memory_order_acquire);
}

// The crash as a JSON event, with what allocates nothing.
void say_json(int signal) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  char time[32];
  format_utc(now.tv_sec, static_cast<int>(now.tv_nsec / 1000000), time);
  say_raw("{\"event\":\"error\",\"time\":\"");
  say_raw(time);
  say_raw("\",\"message\":");
  say_raw(node_crashed() ? rendering_json.text : "\"iophost crashed");
  say_raw(" (");
  say_raw(signal_name(signal));
  say_raw(")\"}\n");
}

std::atomic<bool> crashing{false};

// The main thread's, for the whole process: never destroyed, since the thread that runs the
// static destructors may not be the main thread.
SignalStack* main_thread_stack = nullptr;

// Ends the process by `signal`, as it would have ended without the handler: a fault's
// instruction, run again once the handler returns, faults again, and a raised signal is
// delivered then.
void end_by(int signal) {
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void on_crash(int signal) {
  // Render threads may crash at once: the first reports and cleans up, the others wait for
  // the end it brings, so that none ends the process before that is done.
  if (crashing.exchange(true)) {
    for (;;) pause();
  }
  for (Slot& slot : temporary_files) {
    if (slot.used.load(std::memory_order_acquire)) unlink(slot.text);
  }
  if (logging_json()) {
    say_json(signal);
    return end_by(signal);
  }
  say_raw(over_a_bar ? "\r\033[Kiophost: error: " : "iophost: error: ");
  if (node_crashed()) {
    say_raw(rendering.text);
    say_raw(" (");
    say_raw(signal_name(signal));
    say_raw(")\n");
  } else {
    say_raw("iophost crashed (");
    say_raw(signal_name(signal));
    say_raw(")\n");
  }
  end_by(signal);
}

}  // namespace

void report_crashes() {
  if (!main_thread_stack) main_thread_stack = new SignalStack;
  over_a_bar = isatty(original_stderr()) != 0;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_crash;
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(signal, &action, nullptr);
}

RenderingNow::RenderingNow(const std::string& class_name, const std::string& what) {
  const std::string line = "node " + class_name + " crashed while rendering " + what;
  copy_into(rendering, printable(line));
  const std::string json = json_escaped(line);
  copy_into(rendering_json, json.substr(0, json.size() - 1));
}

RenderingNow::~RenderingNow() {
  rendering.used.store(false, std::memory_order_release);
  rendering_json.used.store(false, std::memory_order_release);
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
