// SPDX-License-Identifier: Apache-2.0
// Descriptors 0, 1 and 2 as iophost needs them: open, and standard output's failures named.
#ifndef IOPHOST_STANDARD_STREAMS_H
#define IOPHOST_STANDARD_STREAMS_H

namespace iophost {

/// Opens on /dev/null each of descriptors 0–2 that is closed, so that no file the run opens
/// later takes its number and receives what is meant for a terminal, and gives std::cout a
/// buffer that remembers why a write failed. First thing in main.
void set_up_standard_streams();

/// Flushes C's and C++'s standard output, remembering the cause of the first write that failed.
void flush_standard_output();

/// flush_standard_output(), then throws RunError naming the first failure, if any; a reader
/// that went away (EPIPE) ends the process quietly by SIGPIPE instead.
void check_standard_output();

}  // namespace iophost

#endif
