// SPDX-License-Identifier: Apache-2.0
// Rendering one part of a picture: what the node holds once the render is over, also when the
// node throws.
#include <gtest/gtest.h>

#include <stdexcept>

#include "DDImage/NukeWrapper.h"
#include "DDImage/PixelIop.h"
#include "host_node.h"
#include "picture/oiio_description.h"
#include "sequence/frame_pipeline.h"

namespace iophost {
namespace {

// Validation succeeds and only the row call throws, so the failure comes from the middle of a
// render and not from its setup.
class ThrowsWhileRendering : public DD::Image::PixelIop {
 public:
  explicit ThrowsWhileRendering(DD::Image::Node* node) : PixelIop(node) {}
  const char* Class() const override { return "ThrowsWhileRendering"; }
  void _validate(bool) override {
    copy_info();
    set_out_channels(DD::Image::Mask_All);
  }
  void pixel_engine(const DD::Image::Row&, int, int, int, const DD::Image::ChannelSet&,
                    DD::Image::Row&) override {
    throw std::runtime_error("a node's own failure");
  }
};

// The wrapper supplies the mask input, which the test below checks as input 1.
DD::Image::Iop* build_throwing(DD::Image::Node* node) {
  return new DD::Image::NukeWrapper(new ThrowsWhileRendering(node));
}

// Registers the class during static initialisation, under the name the test gives to HostNode; the
// two strings must match.
const DD::Image::Op::Description throwing("ThrowsWhileRendering", "ThrowsWhileRendering",
                                          build_throwing);

// The size is given twice and must agree: 8 by 4 with 4 channels in the spec, r = 8 and t = 4 with
// four channels in info. No file is read; where is only a name.
PicturePart small_part(const char* where) {
  PicturePart part;
  part.spec = picture_spec(OIIO::ImageSpec(8, 4, 4, OIIO::TypeFloat));
  part.where = where;
  DD::Image::IopInfo info;
  info.r = info.format_width = 8;
  info.t = info.format_height = 4;
  info.channels = DD::Image::ChannelSet(DD::Image::Mask_RGBA);
  part.image.reset(new PlanarImage(info));
  part.channels = {DD::Image::Chan_Red, DD::Image::Chan_Green, DD::Image::Chan_Blue,
                   DD::Image::Chan_Alpha};
  return part;
}

TEST(RenderPart, ANodeThatThrowsIsLeftWithoutInputs) {
  HostNode node("ThrowsWhileRendering");
  PicturePart part = small_part("in.exr"), mask = small_part("mask.exr");
  RenderPool pool(2);
  EXPECT_THROW(render_part(node, part, &mask, pool, "out.exr", nullptr), std::runtime_error);
  // The node outlives the call, so an input still set here would refer to what the failed render
  // had connected.
  EXPECT_EQ(node.op().input(0), nullptr);
  EXPECT_EQ(node.op().input(1), nullptr);
}

}  // namespace
}  // namespace iophost
