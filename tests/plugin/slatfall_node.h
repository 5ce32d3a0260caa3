// SPDX-License-Identifier: Apache-2.0
// The plug-in as a host sees it: the loaded module, and one node of it with its panel, edited and
// rendered through the SDK as a host does.
#ifndef SLATFALL_TESTS_SLATFALL_NODE_H
#define SLATFALL_TESTS_SLATFALL_NODE_H

#include <memory>
#include <string>

#include "DDImage/Iop.h"
#include "DDImage/Knobs.h"
#include "host_node.h"
#include "planar_image.h"
#include "plugin_loader.h"

namespace slatfall_test {

/// Slatfall.so, loaded once per process.
const iophost::LoadedPlugin& slatfall_module();
const DD::Image::Op::Description& slatfall_description();

/// A source image of `channels` (R, G, B, A unless named) over columns x .. r - 1 and rows
/// y .. t - 1, whose samples all differ from each other and from the colours the tests use.
std::unique_ptr<iophost::PlanarImage> test_card(
    int x, int y, int r, int t,
    DD::Image::ChannelSet channels = DD::Image::ChannelSet(DD::Image::Mask_RGBA));
float test_card_sample(DD::Image::Channel z, int x, int y);

class SlatfallNode {
 public:
  /// Builds a node, and makes its panel unless told not to.
  explicit SlatfallNode(bool make_panel = true);

  DD::Image::Iop& op() { return node_.op(); }
  DD::Image::Knob& knob(const char* name) { return node_.knob(name); }

  /// A user's edit: the value is stored into the knob's field, then the change is reported.
  int edit(const char* name, double value);
  int edit_color(float r, float g, float b, float a);
  /// Stores a value (every component of a colour) without reporting a change.
  void store(const char* name, double value);

  /// Renders rows first .. first + count - 1 of a test card through the SDK's engine path and
  /// tells each apart: 'C' when every channel took its colour component, 'I' when every channel
  /// copied its input, '?' otherwise. The colour is set to -1, -2, -3, -4 unless keep_colour.
  std::string rows(int first, int count, bool keep_colour = false);

 private:
  iophost::HostNode node_;
};

}  // namespace slatfall_test

#endif
