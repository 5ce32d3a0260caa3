// SPDX-License-Identifier: Apache-2.0
// A node of a registered class, built and owned by the host, with its panel made.
#ifndef IOPHOST_HOST_NODE_H
#define IOPHOST_HOST_NODE_H

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DDImage/Iop.h"
#include "knob_store.h"

namespace iophost {

/// What a node's class or knob did wrong, named so.
struct NodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// A node class that can never work as it was built: its panel declares a knob twice, as one of
/// the host's own or as one of its own, so that the later one can never be reached.
struct UnusableNodeClass : NodeError {
  using NodeError::NodeError;
};

class HostNode {
 public:
  /// Finds the class, builds a node through it and makes its panel (unless told not to).
  /// Throws NodeError naming the class when it is unknown or its build function fails, whatever
  /// that throws; UnusableNodeClass when two of its knobs have one name.
  explicit HostNode(const std::string& class_name, bool make_panel = true);

  DD::Image::Iop& op() const { return *op_; }
  /// The name the class was registered by, which its nodes' Class() should return too.
  const std::string& class_name() const { return class_name_; }

  /// The knob of that name; throws NodeError listing the known ones.
  DD::Image::Knob& knob(const std::string& name) const;

  /// When an edit reports a change: always, as a user's edit does, or only when the stored
  /// bits changed, as on a frame where an animated knob holds still.
  enum class Report { kAlways, kIfChanged };

  /// An edit: the value is stored into the knob's field, then the change is reported. Returns
  /// what the node's knob_changed returned, 0 when it was not called; what knob_changed throws
  /// comes out as a NodeError naming the node and the knob.
  int edit(DD::Image::Knob& knob, const KnobValue& value, Report report = Report::kAlways);
  /// The same for a knob that holds text.
  int edit(DD::Image::Knob& knob, const std::string& text);

 private:
  int tell_of_change(DD::Image::Knob& knob);

  std::string class_name_;
  DD::Image::Node handle_;
  std::unique_ptr<DD::Image::Iop> op_;
};

/// "a, b, c", or "(none)".
std::string joined(const std::vector<std::string>& names);

}  // namespace iophost

#endif
