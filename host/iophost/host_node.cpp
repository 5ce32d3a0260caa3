/*
 * Builds a node from its class name and finds knobs on its panel, and words failures as RunErrors
 * that list the known names. The constructor looks the class up, runs its build function and makes
 * the panel; knob() searches that panel, so it relies on a constructor that finished.
 */
#include "host_node.h"

#include <exception>

#include "errors.h"
#include "plugin_loader.h"

namespace iophost {

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out.empty() ? "(none)" : out;
}

// The node is built with the address of handle, so handle has to be declared before op: it is then
// made first and destroyed last.
HostNode::HostNode(const std::string& class_name) : handle(class_name.c_str()) {
  const DD::Image::Op::Description* d = DD::Image::Op::Description::find(class_name.c_str());
  if (!d) {
    throw RunError("unknown node class '" + class_name +
                   "' (known: " + joined(registered_classes()) + ")");
  }
  // A module's code may fail in any way; what it does wrong is its class's fault, named so.
  const std::string failed = "node class " + class_name + " failed to build";
  try {
    op.reset(d->constructor(&handle));
    if (!op) throw RunError(failed + ": its build function returned no node");
    op->make_panel();
  } catch (const RunError&) {
    // Already worded above; without this clause a handler below would replace or wrap the message.
    throw;
  } catch (const std::exception& e) {
    throw RunError(failed + ": " + e.what());
  } catch (...) {
    throw RunError(failed + ": it threw an unknown exception");
  }
}

DD::Image::Knob& HostNode::knob(const std::string& name) {
  const DD::Image::Knob_Closure& panel = *op->panel();
  if (DD::Image::Knob* k = panel.find(name.c_str())) return *k;
  std::vector<std::string> known;
  for (size_t i = 0; i < panel.size(); ++i) known.push_back(panel.at(i)->name());
  throw RunError("node " + std::string(op->Class()) + " has no knob '" + name +
                 "' (known: " + joined(known) + ")");
}

}  // namespace iophost
