/*
 * Describes a node's panel, as aligned text for people or as a JSON array for programs. Both forms
 * walk the knobs in panel order and give the same properties, so a property added to one belongs
 * in the other. The text groups knobs under a heading for their line, while JSON repeats the line
 * in each entry.
 */
#include "panel_report.h"

#include <iomanip>
#include <nlohmann/json.hpp>
#include <sstream>

#include "knob_value.h"

namespace iophost {

std::string panel_text(const DD::Image::Knob_Closure& panel) {
  std::ostringstream out;
  int line = 0;
  for (size_t i = 0; i < panel.size(); ++i) {
    const DD::Image::Knob& k = *panel.at(i);
    if (panel.line_of(i) != line) {
      line = panel.line_of(i);
      out << "line " << line << "\n";
    }
    out << "  " << std::left << std::setw(18) << k.name() << " label " << std::setw(20)
        << (k.label() ? '"' + std::string(k.label()) + '"' : "(none)") << " " << std::setw(6)
        << kind_name(k.kind()) << " ";
    // Built apart because setw pads only the next item written; the whole phrase has to be one
    // item.
    std::ostringstream range;
    if (k.has_range()) {
      range << "range " << k.range().min << " to " << k.range().max
            << (k.range().enforced ? ", enforced" : ", not enforced");
    } else {
      range << "no range";
    }
    out << std::setw(30) << range.str() << " " << (k.enabled() ? "enabled" : "disabled") << "\n"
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
    // A knob without a label gets null, which differs from an empty label.
    entry["label"] = k.label() ? nlohmann::ordered_json(k.label()) : nlohmann::ordered_json();
    entry["kind"] = kind_name(k.kind());
    // Either [min, max, enforced], such as [0, 1, false], or null when there is no range.
    entry["range"] =
        k.has_range()
            ? nlohmann::ordered_json::array({k.range().min, k.range().max, k.range().enforced})
            : nlohmann::ordered_json();
    entry["enabled"] = k.enabled();
    entry["tooltip"] = k.tooltip();
    knobs.push_back(entry);
  }
  return knobs.dump(2) + "\n";
}

}  // namespace iophost
