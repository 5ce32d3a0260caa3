// SPDX-License-Identifier: Apache-2.0
#include "process/crash_report.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <typeinfo>

#include "process/console.h"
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
Slot rendering;       // "node NAME crashed while rendering WHAT"
Slot rendering_json;  // the same as a JSON string, without its closing quote
Slot loading;         // "plug-in PATH crashed while loading"
Slot loading_json;
bool over_a_bar = false;  // standard error is a terminal, where a progress bar may stand

void copy_into(Slot& slot, const std::string& text) {
  const size_t n = std::min(text.size(), kLongest - 1);
  std::memcpy(slot.text, text.data(), n);
  slot.text[n] = '\0';
  slot.used.store(true, std::memory_order_release);
}

// A reader of standard error that has stalled gets nothing rather than holding the end off.
bool stalled = false;
void say_raw(const char* text) {
  pollfd ready{original_stderr(), POLLOUT, 0};
  if (stalled || poll(&ready, 1, 1000) <= 0) {
    stalled = true;
    return;
  }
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

// What crashed, as a line or as a JSON string without its closing quote.
const char* what_crashed(bool json) {
  if (node_crashed()) return json ? rendering_json.text : rendering.text;
  if (loading.used.load(std::memory_order_acquire)) return json ? loading_json.text : loading.text;
  return json ? "\"iophost crashed" : "iophost crashed";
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
  say_raw(what_crashed(true));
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
  say_raw(what_crashed(false));
  say_raw(" (");
  say_raw(signal_name(signal));
  say_raw(")\n");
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

namespace {

std::atomic<int> rendering_depth{0};  // RenderingNow's alive: the outermost names the render

}  // namespace

RenderingNow::RenderingNow(const std::string& class_name, const std::string& what) {
  if (rendering_depth++ > 0) return;
  const std::string line = "node " + class_name + " crashed while rendering " + what;
  copy_into(rendering, printable(line));
  const std::string json = json_escaped(line);
  copy_into(rendering_json, json.substr(0, json.size() - 1));
}

RenderingNow::~RenderingNow() {
  if (--rendering_depth > 0) return;
  rendering.used.store(false, std::memory_order_release);
  rendering_json.used.store(false, std::memory_order_release);
}

namespace {

std::string loading_path;  // while `loading` is used

// "std::runtime_error: no licence", of the exception being handled.
std::string escaped_exception() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (!type) return "";
  int status = 0;
  char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  std::string text = status == 0 && name ? name : type->name();
  std::free(name);
  try {
    throw;
  } catch (const std::exception& e) {
    text += std::string(": ") + e.what();
  } catch (...) {
  }
  return text;
}

// The module's initialiser threw, inside the loader, where nothing can catch it.
[[noreturn]] void on_terminate_while_loading() {
  const std::string thrown = escaped_exception();
  if (thrown.empty()) std::abort();  // terminate for another reason: told as a crash
  say_line("iophost: error: cannot load plug-in " + loading_path + ": it threw " + thrown +
           " while loading");
  log_summary("failed", 1);
  std::_Exit(1);
}

}  // namespace

LoadingNow::LoadingNow(const std::string& path) {
  loading_path = path;
  const std::string line = "plug-in " + path + " crashed while loading";
  copy_into(loading, printable(line));
  const std::string json = json_escaped(line);
  copy_into(loading_json, json.substr(0, json.size() - 1));
  previous_terminate_ = std::set_terminate(on_terminate_while_loading);
}

LoadingNow::~LoadingNow() {
  std::set_terminate(previous_terminate_);
  loading.used.store(false, std::memory_order_release);
  loading_json.used.store(false, std::memory_order_release);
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
