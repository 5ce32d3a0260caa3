// SPDX-License-Identifier: Apache-2.0
// A plug-in module whose node classes fail: one returns no node, one throws as it is built,
// one ends the process while it renders, as a library's error handler may, and one crashes.
#include <cstdlib>
#include <stdexcept>

#include "DDImage/NukeWrapper.h"
#include "DDImage/PixelIop.h"

namespace {

DD::Image::Iop* build_nothing(DD::Image::Node*) {
  return nullptr;
}

DD::Image::Iop* build_throwing(DD::Image::Node*) {
  throw std::runtime_error("no licence for this node");
}

class ExitsWhileRendering : public DD::Image::PixelIop {
 public:
  explicit ExitsWhileRendering(DD::Image::Node* node) : PixelIop(node) {}
  const char* Class() const override { return "ExitsWhileRendering"; }
  void _validate(bool) override {
    copy_info();
    set_out_channels(DD::Image::Mask_All);
  }
  void pixel_engine(const DD::Image::Row&, int, int, int, const DD::Image::ChannelSet&,
                    DD::Image::Row&) override {
    std::exit(0);  // the worst a library can do: a status that says all went well
  }
};

class CrashesWhileRendering : public DD::Image::PixelIop {
 public:
  explicit CrashesWhileRendering(DD::Image::Node* node) : PixelIop(node) {}
  const char* Class() const override { return "CrashesWhileRendering"; }
  void _validate(bool) override {
    copy_info();
    set_out_channels(DD::Image::Mask_All);
  }
  void pixel_engine(const DD::Image::Row&, int, int, int, const DD::Image::ChannelSet&,
                    DD::Image::Row&) override {
    *nowhere = 1;  // a null write, as a node's bug makes one
  }
  static volatile int* nowhere;
};
volatile int* CrashesWhileRendering::nowhere = nullptr;

DD::Image::Iop* build_crashing(DD::Image::Node* node) {
  return new DD::Image::NukeWrapper(new CrashesWhileRendering(node));
}

DD::Image::Iop* build_exiting(DD::Image::Node* node) {
  return new DD::Image::NukeWrapper(new ExitsWhileRendering(node));
}

const DD::Image::Op::Description nothing("BuildsNothing", "BuildsNothing", build_nothing);
const DD::Image::Op::Description throwing("BuildThrows", "BuildThrows", build_throwing);
const DD::Image::Op::Description exiting("ExitsWhileRendering", "ExitsWhileRendering",
                                         build_exiting);
const DD::Image::Op::Description crashing("CrashesWhileRendering", "CrashesWhileRendering",
                                          build_crashing);

}  // namespace
