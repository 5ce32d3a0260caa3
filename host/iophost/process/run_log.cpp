// SPDX-License-Identifier: Apache-2.0
#include "process/run_log.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>

#include "process/console.h"

namespace iophost {

namespace {

// Tells how a run goes and ends, as JSON events, one object to a line, or as a closing line of
// text. The counts are atomics shared between threads; JSON lines of frames finished but not yet
// told wait in a map under a recursive mutex. A written frame passes through log_in_place(), which
// counts it and keeps its line, then log_frame(), which says that line. log_summary() says
// whatever is still kept, then the totals, and does so once. It says nothing unless log_in_json()
// or log_run_begins() came before.
std::atomic<bool> json_log{false};

// What the summary counts, from any thread.
struct Tally {
  std::atomic<long> frames{0}, written{0}, skipped{0}, failed{0};
  std::atomic<bool> began{false}, quiet{false}, planned{false}, still{false}, summarised{false};
  // Kept as a bare tick count so that it fits an atomic; log_summary() turns the difference back
  // into a duration.
  std::atomic<std::chrono::steady_clock::rep> started{0};  // the render's start, in ticks
};
Tally& tally = *new Tally;  // never destroyed: an interruption may summarise during exit()

// How long a valid UTF-8 sequence at `at` is, 0 when there is none.
size_t utf8_length(const std::string& text, size_t at) {
  const unsigned char c = static_cast<unsigned char>(text[at]);
  // The lead byte gives the length. C0, C1 and F5 upwards start no valid sequence, and neither
  // does a continuation byte, so all of these give 0.
  const size_t n = c < 0x80                 ? 1
                   : c >= 0xc2 && c <= 0xdf ? 2
                   : c >= 0xe0 && c <= 0xef ? 3
                   : c >= 0xf0 && c <= 0xf4 ? 4
                                            : 0;
  // A sequence cut off by the end of the text is invalid too: a final C3 asks for 2 bytes and gets
  // 0. This check also keeps the reads below in range.
  if (n == 0 || at + n > text.size()) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xc0) != 0x80) return 0;
  }
  if (n == 1) return 1;
  const unsigned char second = static_cast<unsigned char>(text[at + 1]);
  if ((c == 0xe0 && second < 0xa0) || (c == 0xed && second > 0x9f) ||  // overlong; surrogates
      (c == 0xf0 && second < 0x90) || (c == 0xf4 && second > 0x8f)) {
    return 0;
  }
  return n;
}

std::string time_now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  char text[32];
  format_utc(ms / 1000, static_cast<int>(ms % 1000), text);
  return text;
}

std::string number(double value, const char* format) {
  char text[40];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

double peak_memory_bytes() {
  // Linux gives ru_maxrss in units of 1024 bytes. A failed call reads as 0.
  rusage usage{};
  return getrusage(RUSAGE_SELF, &usage) == 0 ? static_cast<double>(usage.ru_maxrss) * 1024 : 0;
}

// Under a Slurm job, the job, its array task and the task's run, as fields of every event: a
// farm's log collector merges the lines of many tasks and runs.
std::string farm_fields() {
  const char* array = std::getenv("SLURM_ARRAY_JOB_ID");
  // The array's own id comes first, as it is common to all its tasks: with array job 100, job 103
  // and task 3, the fields are job "100", task "3". An empty variable counts as unset.
  const char* job = array && *array ? array : std::getenv("SLURM_JOB_ID");
  if (!job || !*job) return "";
  std::string fields = ",\"job\":" + json_escaped(job);
  const char* task = std::getenv("SLURM_ARRAY_TASK_ID");
  if (array && *array && task && *task) fields += ",\"task\":" + json_escaped(task);
  const char* run = std::getenv("SLURM_RESTART_COUNT");
  return fields + ",\"run\":" + json_escaped(run && *run ? run : "0");
}

// Returns an object left open: the caller adds its fields, each with a leading comma, and the
// closing brace. The farm fields are read from the environment once, at the first event.
std::string event(const char* name) {
  static const std::string farm = farm_fields();
  return "{\"event\":\"" + std::string(name) + "\",\"time\":\"" + time_now() + "\"" + farm;
}

std::string host_name() {
  char name[256] = {};
  // One byte less than the zeroed buffer, so a name cut short still ends in a null.
  return gethostname(name, sizeof name - 1) == 0 ? name : "";
}

}  // namespace

void log_in_json() {
  json_log.store(true);
  // A JSON log ends with a summary even when the command line stops the run before it begins.
  tally.started = std::chrono::steady_clock::now().time_since_epoch().count();
  tally.began = true;
}

bool logging_json() {
  // Relaxed is enough: the flag stands alone, and no other data is read on the strength of it.
  return json_log.load(std::memory_order_relaxed);
}

std::string json_escaped(const std::string& text) {
  std::string out = "\"";
  char escape[8];
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t n = utf8_length(text, i);
    if (n == 0) {  // no UTF-8: told as the byte it is, as printable() tells a control character
      // The doubled backslash is JSON's escape for one, so a stray byte FF reads as \xff once the
      // line is parsed.
      std::snprintf(escape, sizeof escape, "\\\\x%02x", c);
      out += escape;
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      // Copies the whole sequence, which utf8_length() has found valid, so the output is valid
      // UTF-8 whatever the input.
      out.append(text, i, n);
    }
    i += n;
  }
  return out + "\"";
}

// Writes 24 characters and a null, so `out` needs room for 25. Second 0 gives
// 1970-01-01T00:00:00.000Z.
void format_utc(long long seconds, int milliseconds, char* out) {
  // Days to a civil date, after Howard Hinnant's days_from_civil inverse.
  long long days = seconds / 86400, rest = seconds % 86400;
  // Division truncates towards zero, so a time before 1970 is moved to the day it falls in: -1
  // becomes day -1 with 86399 seconds, 23:59:59 on 31 December 1969.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Counts days from 1 March of year 0 instead of 1970. With years starting in March, the leap day
  // comes last and shifts no month. Eras are spans of 400 years, 146097 days each.
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long day_of_era = days - era * 146097;
  const long long year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const long long day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months from March, 0 to 11; any five in a row from March or August have 153 days. For 1
  // January 1970, day_of_year is 306, so mp is 10, day 1 and month 1; the year then gains one, as
  // January and February belong to the March year before.
  const long long mp = (5 * day_of_year + 2) / 153;
  const long long day = day_of_year - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  const long long fields[] = {year,           month,     day,         rest / 3600,
                              rest / 60 % 60, rest % 60, milliseconds};
  const int widths[] = {4, 2, 2, 2, 2, 2, 3};
  const char after[] = {'-', '-', 'T', ':', ':', '.', 'Z'};
  char* at = out;
  for (int f = 0; f < 7; ++f) {
    long long value = fields[f] < 0 ? 0 : fields[f];
    // Fills the digits from the right, which pads with zeros: 7 in a width of 3 is 007. A negative
    // field is written as zeros.
    for (int d = widths[f] - 1; d >= 0; --d) {
      at[d] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    at += widths[f];
    *at++ = after[f];
  }
  *at = '\0';
}

std::string json_line_of(const std::string& line) {
  // Drops the program's name and then the kind, which becomes the event's name: "iophost: warning:
  // x" gives a warning event with message "x", and a line with neither prefix gives a note. The
  // result has no line break, unlike frame_event()'s.
  std::string text = line.rfind("iophost: ", 0) == 0 ? line.substr(9) : line;
  const char* kind = "note";
  for (const char* k : {"error", "warning"}) {
    const std::string head = std::string(k) + ": ";
    if (text.rfind(head, 0) == 0) {
      kind = k;
      text.erase(0, head.size());
    }
  }
  return event(kind) + ",\"message\":" + json_escaped(text) + "}";
}

void log_start(const std::vector<std::pair<std::string, std::string>>& modules,
               const std::string& command_line) {
  if (!logging_json()) return;
  std::string line =
      event("start") + ",\"iophost\":" + json_escaped(IOPHOST_VERSION) + ",\"modules\":[";
  for (size_t i = 0; i < modules.size(); ++i) {
    line += std::string(i ? "," : "") + "{\"path\":" + json_escaped(modules[i].first) +
            ",\"version\":" + json_escaped(modules[i].second) + "}";
  }
  line += "],\"command_line\":" + json_escaped(command_line) +
          ",\"host\":" + json_escaped(host_name()) + ",\"pid\":" + std::to_string(getpid()) + "}\n";
  say(line);
}

void log_run_begins(bool quiet) {
  tally.quiet = quiet;
  // Restarts the clock that log_in_json() may have started, so the wall time leaves out what came
  // before. `quiet` silences the text summary only, not the JSON one.
  tally.started = std::chrono::steady_clock::now().time_since_epoch().count();
  tally.began = true;
}

void log_frames_planned(long frames, bool still) {
  tally.frames = frames;
  tally.still = still;
  // Set last, so a summary on another thread that sees it also sees the two values above.
  tally.planned = true;
}

namespace {

// The events of frames in place that no one told yet, by frame, under `telling`. Never
// destroyed: an interruption may summarise while exit() destroys the statics.
struct Untold {
  std::recursive_mutex telling;  // telling a frame's event, or the summary
  std::map<long, std::string> events;
};
Untold& untold = *new Untold;

// A thread stuck on a reader that stopped reading must not keep an interruption's summary from
// being said.
std::unique_lock<std::recursive_mutex> hold_telling() {
  return lock_for_a_moment(untold.telling, a_moment_from_now());
}

std::string frame_event(long frame, const std::string& in, const std::string& out,
                        FrameStatus status, double seconds, const std::string& error) {
  // Indexed by the value of FrameStatus, so the order must match the enum's. Both kinds of failure
  // read "failed", and the test for an error below relies on their coming last.
  static const char* const names[] = {"written", "skipped", "failed", "failed"};
  std::string line = event("frame") + ",\"frame\":" + std::to_string(frame) +
                     ",\"in\":" + json_escaped(in) + ",\"out\":" + json_escaped(out) +
                     ",\"status\":\"" + names[static_cast<int>(status)] + "\"";
  if (status != FrameStatus::skipped) line += ",\"seconds\":" + number(seconds, "%.3f");
  if (status >= FrameStatus::failed) line += ",\"error\":" + json_escaped(error);
  return line + "}\n";
}

}  // namespace

std::unique_lock<std::recursive_mutex> hold_log() {
  // The mutex is recursive, so a caller holding this lock can still call log_in_place(),
  // log_frame() or log_summary(), which take it again.
  return hold_telling();
}

void log_in_place(long frame, const std::string& in, const std::string& out, double seconds) {
  // Written frames are counted here and not in log_frame(), so one that skips this call is missing
  // from the total.
  ++tally.written;
  if (!logging_json()) return;
  const auto lock = hold_telling();
  untold.events[frame] = frame_event(frame, in, out, FrameStatus::written, seconds, "");
}

void log_frame(long frame, const std::string& in, const std::string& out, FrameStatus status,
               double seconds, const std::string& error) {
  if (status == FrameStatus::skipped) ++tally.skipped;
  // Takes back the count log_in_place() made, so the frame is not both written and failed.
  if (status == FrameStatus::failed_in_place) --tally.written;
  if (status == FrameStatus::failed || status == FrameStatus::failed_in_place) ++tally.failed;
  if (!logging_json()) return;
  const auto lock = hold_telling();
  if (tally.summarised) return;  // nothing after the summary, which told what was in place
  const auto kept = untold.events.find(frame);
  // A kept line is said as it was made, with the time and seconds of when the file was put in
  // place. A frame that failed since gets a new line, and the kept one is dropped unsaid.
  const std::string line = status == FrameStatus::written && kept != untold.events.end()
                               ? kept->second
                               : frame_event(frame, in, out, status, seconds, error);
  if (kept != untold.events.end()) untold.events.erase(kept);
  say(line);
}

void log_summary(const char* outcome, int exit_status) {
  // The exchange lets one caller through even when two threads end the run at once. It comes
  // before the lock, so a log_frame() that takes the lock later finds the flag set and stays
  // silent.
  if (!tally.began || tally.summarised.exchange(true)) return;
  const auto lock = hold_telling();
  // Frames in place whose event is still unsaid are told first, in frame order, so the summary is
  // the last event and its written count has lines to match.
  for (const auto& frame : untold.events) say(frame.second);
  untold.events.clear();
  const std::chrono::steady_clock::duration since_start(
      std::chrono::steady_clock::now().time_since_epoch().count() - tally.started);
  const double wall = std::chrono::duration<double>(since_start).count();
  const long written = tally.written, skipped = tally.skipped, failed = tally.failed;
  if (logging_json()) {
    say(event("summary") + ",\"outcome\":\"" + outcome + "\",\"exit_status\":" +
        std::to_string(exit_status) + ",\"frames\":" + std::to_string(tally.frames) +
        ",\"written\":" + std::to_string(written) + ",\"skipped\":" + std::to_string(skipped) +
        ",\"failed\":" + std::to_string(failed) + ",\"wall_seconds\":" + number(wall, "%.3f") +
        ",\"peak_memory_bytes\":" + number(peak_memory_bytes(), "%.0f") + "}\n");
    return;
  }
  // A run that failed before it planned its frames rendered nothing, and a still that failed
  // wrote nothing: their error line says all.
  const bool completed = std::string(outcome) == "completed";
  if (tally.quiet || !tally.planned || (tally.still && !completed)) return;
  const long done = written + skipped + failed;
  // With 10 frames planned and 7 written, 1 skipped and 1 failed, this reads "9 of 10 frames";
  // with all 10 done, just "10 frames".
  std::string line = "iophost: " + (done == tally.frames ? "" : std::to_string(done) + " of ") +
                     std::to_string(tally.frames) + (tally.frames == 1 ? " frame" : " frames") +
                     " in " + number(wall, "%.2f") + " s wall time";
  if (!completed) line += ", " + std::string(outcome);
  line += ": " + std::to_string(written) + " written";
  if (skipped > 0) line += ", " + std::to_string(skipped) + " skipped";
  if (failed > 0) line += ", " + std::to_string(failed) + " failed";
  // Megabytes here are of a million bytes, while the JSON summary gives plain bytes.
  say_line(line + "; peak memory " + number(peak_memory_bytes() / 1e6, "%.0f") + " MB");
}

}  // namespace iophost
