// SPDX-License-Identifier: Apache-2.0
// What a node writes to standard error, told as the node's own words: never kept with the image
// libraries' messages, never folded into a file's warning.
#ifndef IOPHOST_NODE_WORDS_H
#define IOPHOST_NODE_WORDS_H

#include <string>

namespace iophost {

/// From now on, what is written to std::cerr, std::clog or the C library's stderr on a thread
/// that runs a node's code (node_code_running()) is told line by line, whole and in the order
/// each thread wrote it, as "iophost: node CLASS_NAME: LINE" (in a JSON log, a note); a line
/// left without its line break is told when the node's call returns. On other threads those
/// streams write to descriptor 2 as before, where the libraries' messages are captured. Call it
/// once the node is built, before its knobs are set.
void tell_node_words_as_its_own(const std::string& class_name);

}  // namespace iophost

#endif
