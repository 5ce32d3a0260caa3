// SPDX-License-Identifier: Apache-2.0
#include "host_node.h"

#include <cstring>
#include <exception>

#include "frame_renderer.h"
#include "plugin_loader.h"

namespace iophost {

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out.empty() ? "(none)" : out;
}

namespace {

// The host's own knobs (channels, mask, mix) follow the class's, so that a host finds a name's
// first knob: a later one of the same name is out of reach.
void check_knob_names(const std::string& class_name, const DD::Image::Knob_Closure& panel) {
  // Compares each knob with those before it. Knobs with an empty name are passed over, so several
  // may go unnamed.
  for (size_t later = 1; later < panel.size(); ++later) {
    const DD::Image::Knob& k = *panel.at(later);
    if (*k.name() == '\0') continue;
    for (size_t first = 0; first < later; ++first) {
      if (std::strcmp(panel.at(first)->name(), k.name()) != 0) continue;
      // Only picks the wording: a clash throws whether or not the later knob carries the WRAPPER
      // flag.
      const bool hosts = (k.flags() & DD::Image::Knob::WRAPPER) != 0;
      throw UnusableNodeClass(
          "node class " + class_name + " declares a knob '" + k.name() + "', " +
          (hosts ? "which is also the name of a knob the host gives every node: the host's could "
                   "never be set; the module must name its knob otherwise"
                 : "twice: the second could never be set; the module must name it otherwise"));
    }
  }
}

}  // namespace

HostNode::HostNode(const std::string& class_name, bool make_panel)
    : class_name_(class_name), handle_(class_name.c_str()) {
  const DD::Image::Op::Description* d = DD::Image::Op::Description::find(class_name.c_str());
  if (!d) {
    throw NodeError("unknown node class '" + class_name +
                    "' (known: " + joined(registered_classes()) + ")");
  }
  // A module's code may fail in any way; what it does wrong is its class's fault, named so.
  const std::string failed = "node class " + class_name + " failed to build";
  try {
    op_.reset(d->constructor(&handle_));
    if (!op_) throw NodeError(failed + ": its build function returned no node");
    if (make_panel) op_->make_panel();
  } catch (const NodeError&) {
    throw;
  } catch (const std::exception& e) {
    throw NodeError(failed + ": " + e.what());
  } catch (...) {
    throw NodeError(failed + ": it threw an unknown exception");
  }
  if (make_panel && op_->panel()) check_knob_names(class_name, *op_->panel());
}

namespace {

// A knob's name as given, its control characters escaped: a message is a C string, which a NUL
// would cut short.
std::string quoted_name(const std::string& name) {
  std::string quoted;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      quoted += c;
      continue;
    }
    static const char kHex[] = "0123456789abcdef";
    quoted += "\\x";
    quoted += kHex[byte >> 4];
    quoted += kHex[byte & 15];
  }
  return quoted;
}

}  // namespace

DD::Image::Knob& HostNode::knob(const std::string& name) const {
  const DD::Image::Knob_Closure* panel = op_->panel();
  if (DD::Image::Knob* k = panel ? panel->find(name.c_str()) : nullptr) return *k;
  std::vector<std::string> known;
  for (size_t i = 0; panel && i < panel->size(); ++i) known.push_back(panel->at(i)->name());
  throw NodeError("node " + std::string(op_->Class()) + " has no knob '" + quoted_name(name) +
                  "' (known: " + joined(known) + ")");
}

int HostNode::edit(DD::Image::Knob& knob, const KnobValue& value, Report report) {
  const bool changed = store_knob_value(knob, value);
  return changed || report == Report::kAlways ? tell_of_change(knob) : 0;
}

int HostNode::edit(DD::Image::Knob& knob, const std::string& text) {
  knob.store_text(text);
  return tell_of_change(knob);
}

int HostNode::tell_of_change(DD::Image::Knob& knob) {
  const std::string failed = "node " + std::string(op_->Class()) + " failed when told that knob " +
                             knob.name() + " changed";
  try {
    const NodeCodeRunning node_code;
    return op_->knob_changed(&knob);
  } catch (const std::exception& e) {
    throw NodeError(failed + ": " + e.what());
  } catch (...) {
    throw NodeError(failed + ": it threw an unknown exception");
  }
}

}  // namespace iophost
