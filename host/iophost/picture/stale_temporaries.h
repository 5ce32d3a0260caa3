// SPDX-License-Identifier: Apache-2.0
// The temporary files of OUT that a killed run left: their names say which host and process
// made them, so that the next run of the same OUT can tell litter from a run still at work.
#ifndef IOPHOST_STALE_TEMPORARIES_H
#define IOPHOST_STALE_TEMPORARIES_H

#include <string>
#include <vector>

namespace iophost {

/// The mkostemp template of a temporary file for the file `name` in `dir`:
/// DIR/.NAME.iophost-HOST.PID.XXXXXX, within the file system's 255 bytes a name: a NAME too long
/// for that is cut, and a hash of the whole stands for the rest.
std::string temporary_template(const std::string& dir, const std::string& name);

struct StaleRemoval {
  std::vector<std::string> removed;
  std::vector<std::string> kept;  // "PATH: why", those that could not be removed
};

/// Removes each temporary file of `name` in `dir` left by a run that can no longer finish: made
/// on this host by a process that no longer exists, or by a run that the file named by
/// IOPHOST_ENDED_RUNS lists ("HOST PID" lines: a farm's runs that are over, on any host). One
/// of another host, or of a process alive here (which may be another run of the same OUT), is
/// left alone. A directory is listed once for the process, the first time one of its files is
/// asked for: a sequence of frames beside many other files must not list them all for every
/// frame.
StaleRemoval remove_stale_temporaries(const std::string& dir, const std::string& name);

/// Whether IOPHOST_ENDED_RUNS names any run.
bool ended_runs_given();

}  // namespace iophost

#endif
