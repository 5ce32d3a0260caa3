// SPDX-License-Identifier: Apache-2.0
#include "command/panel_report.h"

#include <iomanip>
#include <nlohmann/json.hpp>
#include <sstream>

#include "animation/knob_value.h"
#include "knob_store.h"

namespace iophost {

namespace {

// Renders one panel in two forms, aligned text for a reader and a JSON array for a program. Both
// walk the knobs by index in panel order and take kind and default from the same helpers, so the
// two agree on them. The WRAPPER flag is what tells the host's knobs from the node's own.
bool is_hosts(const DD::Image::Knob& k) {
  return (k.flags() & DD::Image::Knob::WRAPPER) != 0;
}

}  // namespace

std::string panel_text(const std::string& class_name, const DD::Image::Knob_Closure& panel) {
  std::ostringstream out;
  // The size test must come first, since at(0) needs a knob. Only the first knob is looked at,
  // which relies on the node's own knobs preceding the host's.
  if (panel.size() == 0 || is_hosts(*panel.at(0))) {
    out << "node class " << class_name << " has no knobs of its own\n";
  }
  int line = 0;
  bool hosts = false;
  for (size_t i = 0; i < panel.size(); ++i) {
    const DD::Image::Knob& k = *panel.at(i);
    if (is_hosts(k) && !hosts) {
      hosts = true;
      out << "the host's knobs, which every node has:\n";
    }
    // A heading is written only when the line number changes, so knobs sharing a line are listed
    // under one.
    if (panel.line_of(i) != line) {
      line = panel.line_of(i);
      out << "line " << line << "\n";
    }
    out << "  " << std::left << std::setw(18) << k.name() << " label " << std::setw(20)
        << (k.label() ? '"' + std::string(k.label()) + '"' : "(none)") << " " << std::setw(8)
        << kind_name(k.kind()) << " ";
    // Built in a stream of its own because setw pads only the next item written; the column needs
    // the range as one string.
    std::ostringstream range;
    if (k.has_range()) {
      range << "range " << k.range().min << " to " << k.range().max
            << (k.range().enforced ? ", enforced" : ", not enforced");
    } else {
      range << "no range";
    }
    out << std::setw(30) << range.str() << " " << std::setw(8)
        << (k.enabled() ? "enabled" : "disabled") << " default " << setting_text(k);
    out << "\n"
        << "      " << k.tooltip() << "\n";
  }
  return out.str();
}

std::string panel_json(const DD::Image::Knob_Closure& panel) {
  nlohmann::ordered_json knobs = nlohmann::ordered_json::array();
  for (size_t i = 0; i < panel.size(); ++i) {
    const DD::Image::Knob& k = *panel.at(i);
    nlohmann::ordered_json entry;
    entry["line"] = panel.line_of(i);
    entry["name"] = k.name();
    // A knob without a label gets JSON null, which keeps it distinct from an empty label.
    entry["label"] = k.label() ? nlohmann::ordered_json(k.label()) : nlohmann::ordered_json();
    entry["kind"] = kind_name(k.kind());
    // Starts as null and turns into an object at the first key, so a knob without a range is
    // written as "range": null.
    nlohmann::ordered_json range;
    if (k.has_range()) {
      range["min"] = k.range().min;
      range["max"] = k.range().max;
      range["enforced"] = k.range().enforced;
    }
    entry["range"] = range;
    entry["enabled"] = k.enabled();
    entry["default"] = setting_text(k);
    entry["tooltip"] = k.tooltip();
    entry["host"] = is_hosts(k);
    knobs.push_back(entry);
  }
  return knobs.dump(2) + "\n";
}

}  // namespace iophost
