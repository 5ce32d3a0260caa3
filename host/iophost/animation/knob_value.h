// SPDX-License-Identifier: Apache-2.0
// Values typed on the command line or computed for a frame, stored into a node's knob as a
// user's edit.
#ifndef IOPHOST_KNOB_VALUE_H
#define IOPHOST_KNOB_VALUE_H

#include <string>
#include <utility>
#include <vector>

#include "DDImage/Iop.h"
#include "host_node.h"
#include "knob_store.h"

namespace iophost {

/// Parses `text` for the knob's kind: an integer that fits in 32 bits, a float, a boolean
/// (true/false, on/off, 1/0, as 1 or 0) or a colour (one number for all four components, or
/// four separated by commas). Throws UsageError naming the knob and the value: a command line
/// that gives it can never work, as it does for a value outside a range the node enforces.
KnobValue parse_knob_value(const DD::Image::Knob& knob, const std::string& text);

/// The value kept inside the knob's range where the node enforces one, as a host keeps a
/// computed value (an expression's, a curve's between keys); NaN is left as it is.
KnobValue kept_in_range(const DD::Image::Knob& knob, KnobValue value);

/// Parses `text`, stores it and reports the change to the node, as after a user's edit.
void apply_setting(HostNode& node, DD::Image::Knob& knob, const std::string& text);

/// Each --set NAME=VALUE in order, as apply_setting() does it: a node that fails when told of
/// the change is said with the option, as a command line that can never work (UsageError).
void apply_settings(HostNode& node, const std::vector<std::pair<std::string, std::string>>& sets);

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
