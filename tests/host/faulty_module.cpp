// A plug-in module whose node classes fail to build: one returns no node, one throws.
#include <stdexcept>

#include "DDImage/Op.h"

namespace {

DD::Image::Iop* build_nothing(DD::Image::Node*) {
  return nullptr;
}

DD::Image::Iop* build_throwing(DD::Image::Node*) {
  throw std::runtime_error("no licence for this node");
}

const DD::Image::Op::Description nothing("BuildsNothing", "BuildsNothing", build_nothing);
const DD::Image::Op::Description throwing("BuildThrows", "BuildThrows", build_throwing);

}  // namespace
