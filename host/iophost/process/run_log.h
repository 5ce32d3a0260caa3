// SPDX-License-Identifier: Apache-2.0
// The run's log on standard error: iophost's lines as they are, or, with --log-format json, one
// JSON object per line that a pipeline can read (the start, each frame, each message, a summary).
#ifndef IOPHOST_RUN_LOG_H
#define IOPHOST_RUN_LOG_H

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace iophost {

/// From now on, iophost's lines are JSON lines, and the last of them a summary.
void log_in_json();
/// Whether they are; safe to ask from a signal handler.
bool logging_json();

/// `text` as a JSON string, quotes included.
std::string json_escaped(const std::string& text);

/// The UTC time of `seconds` and `milliseconds` since 1970 as ISO 8601,
/// "2026-12-19T03:14:15.926Z", into `out` (at least 25 bytes). Allocates nothing and calls
/// nothing, so that a signal handler may use it.
void format_utc(long long seconds, int milliseconds, char* out);

/// An iophost line ("iophost: error: ...", "iophost: warning: ...", or any other) as a JSON
/// event: "error", "warning" or "note", with its message and time, and no line break.
std::string json_line_of(const std::string& line);

/// The first event of a JSON log: iophost's version, the modules loaded (path and version), the
/// command line, the host and the process.
void log_start(const std::vector<std::pair<std::string, std::string>>& modules,
               const std::string& command_line);

/// A render begins, so that its end is summarised; `quiet` asks for no summary line in text.
void log_run_begins(bool quiet);
/// It renders `frames`; `still`, one picture, whose run needs no summary line in text.
void log_frames_planned(long frames, bool still);

/// A frame's OUT renamed into place, `seconds` after its read began: counted as written from
/// now on, and its event kept until log_frame() tells it, so that a summary said first (an
/// interruption's) tells it before itself. Silent, for the moment of the rename.
void log_in_place(long frame, const std::string& in, const std::string& out, double seconds);

/// How a frame ended: `written` is counted by log_in_place() already, and told with the seconds
/// it gave; `failed_in_place` failed once in place (its directory could not be flushed) and is
/// counted as failed, not written.
enum class FrameStatus { written, skipped, failed, failed_in_place };

/// One frame's end: a frame line in text, an event in JSON. `seconds` are from the start of its
/// read to its OUT in place; `error` says why a frame failed.
void log_frame(long frame, const std::string& in, const std::string& out, FrameStatus status,
               double seconds, const std::string& error = "");

/// The last line of a render: the frames written, skipped and failed, the wall time and the peak
/// memory; `outcome` is "completed", "failed" or "interrupted". Said once, whichever calls first.
void log_summary(const char* outcome, int exit_status);

/// While the returned lock is held (for a second at most), no frame's event is told: the last
/// words of a run that ends now take it before the console (hold_console()), in the order a
/// frame's event takes them, so that no event comes after the summary. The holder may log.
std::unique_lock<std::recursive_mutex> hold_log();

}  // namespace iophost

#endif
