// SPDX-License-Identifier: Apache-2.0
// Values typed on the command line or computed for a frame, stored into a node's knob as a
// user's edit.
#ifndef IOPHOST_KNOB_VALUE_H
#define IOPHOST_KNOB_VALUE_H

#include <string>

#include "DDImage/Iop.h"
#include "host_node.h"
#include "knob_store.h"

namespace iophost {

/// Parses `text` for the knob's kind: an integer that fits in 32 bits, a float, a boolean
/// (true/false, on/off, 1/0, as 1 or 0) or a colour (one number for all four components, or
/// four separated by commas). Throws UsageError naming the knob and the value: a command line
/// that gives it can never work. No range is enforced.
KnobValue parse_knob_value(const DD::Image::Knob& knob, const std::string& text);

/// Parses `text`, stores it and reports the change to the node, as after a user's edit.
void apply_setting(HostNode& node, DD::Image::Knob& knob, const std::string& text);

/// The node's knob of that name, as the command line names it: throws UsageError listing the
/// knobs there are when it has none.
DD::Image::Knob& knob_named(HostNode& node, const std::string& name);

/// The value the knob holds as --set takes it, exact: a float as the shortest text that reads
/// back as the same float, a boolean as true or false, channel names as they are.
std::string setting_text(const DD::Image::Knob& knob);

/// The knob's kind as a word: "color", "int", "float", "bool".
const char* kind_name(DD::Image::Knob::Kind kind);

}  // namespace iophost

#endif
