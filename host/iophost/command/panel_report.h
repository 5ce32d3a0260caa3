// SPDX-License-Identifier: Apache-2.0
// A node's panel as a person reads it, or as JSON for a pipe.
#ifndef IOPHOST_PANEL_REPORT_H
#define IOPHOST_PANEL_REPORT_H

#include <string>

#include "DDImage/Knobs.h"

namespace iophost {

/// Line by line: each knob's name, label, kind, range, state and tooltip.
std::string panel_text(const std::string& class_name, const DD::Image::Knob_Closure& panel);

/// An array with one object per knob in declaration order: line, name, label, kind, range,
/// enabled, tooltip.
std::string panel_json(const DD::Image::Knob_Closure& panel);

}  // namespace iophost

#endif
