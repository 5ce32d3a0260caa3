// A node of a registered class, built and owned by iophost, with its panel made.
#ifndef IOPHOST_HOST_NODE_H
#define IOPHOST_HOST_NODE_H

#include <memory>
#include <string>

#include "DDImage/Iop.h"

namespace iophost {

struct HostNode {
  DD::Image::Node handle;
  std::unique_ptr<DD::Image::Iop> op;

  /// Throws RunError naming the class when it is unknown or its build function fails.
  explicit HostNode(const std::string& class_name);

  /// The knob of that name; throws RunError listing the known ones.
  DD::Image::Knob& knob(const std::string& name);
};

/// "a, b, c", or "(none)".
std::string joined(const std::vector<std::string>& names);

}  // namespace iophost

#endif
