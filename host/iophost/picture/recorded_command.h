// SPDX-License-Identifier: Apache-2.0
// The command line that iophost records in each OUT it writes (its Software attribute), and
// whether an OUT on disk was made with the same settings as this run: the same node, knobs,
// keys, expressions and mask, whatever frames, threads or log each run had.
#ifndef IOPHOST_RECORDED_COMMAND_H
#define IOPHOST_RECORDED_COMMAND_H

#include <string>
#include <vector>

namespace iophost {

/// The words of a command line as iophost quotes it (plain words, and '...' with '\'' for a
/// quote); empty when `text` is not such a line.
std::vector<std::string> shell_words(const std::string& text);

/// The words of a render's command line that decide its pictures: all but the options of a
/// run's own (--frames, --frame, --frame-range, --skip-existing, --threads, --frames-in-flight,
/// --log-format, --quiet, --verify, --dry-run, --create-dirs, --allow-gaps) and their values.
std::vector<std::string> render_settings(const std::vector<std::string>& words);

/// Whether `out`'s header says it was made by another command line than `command_line` (this
/// run's, as iophost quotes it): by another tool, or by iophost with other settings. False when
/// it cannot tell (no header to read, a record cut short, as a JPEG's may be).
bool made_by_another_command_line(const std::string& out, const std::string& command_line);

}  // namespace iophost

#endif
