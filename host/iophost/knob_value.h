// Values typed on the command line, stored into a node's knob as a user's edit.
#ifndef IOPHOST_KNOB_VALUE_H
#define IOPHOST_KNOB_VALUE_H

#include <string>

#include "DDImage/Iop.h"

namespace iophost {

/// Parses `text` for the knob's kind, stores it into the knob's field and reports the change to
/// the node, as after a user's edit. Throws RunError naming the knob and the value when the text
/// is not of the knob's type or does not fit its 32 bits. No range is enforced.
void apply_setting(DD::Image::Iop& node, DD::Image::Knob& knob, const std::string& text);

/// The knob's kind as a word: "color", "int", "float", "bool".
const char* kind_name(DD::Image::Knob::Kind kind);

}  // namespace iophost

#endif
