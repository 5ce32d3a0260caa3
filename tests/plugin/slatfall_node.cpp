// SPDX-License-Identifier: Apache-2.0
#include "slatfall_node.h"

#include <stdexcept>

#include "DDImage/Row.h"

using namespace DD::Image;

namespace slatfall_test {

// Loads the plug-in, finds its node class in the SDK's registry, and drives one node through knob
// edits and row renders. Looking up the description loads the module first, because the class is
// registered by that load; the static local keeps it to one load however many nodes are built.
// Renders read a generated card whose samples encode channel, row and column, so a copied row can
// be told from a coloured one.
const iophost::LoadedPlugin& slatfall_module() {
  static const iophost::LoadedPlugin plugin = iophost::load_plugin(SLATFALL_MODULE);
  return plugin;
}

const Op::Description& slatfall_description() {
  slatfall_module();
  const Op::Description* d = Op::Description::find("Slatfall");
  if (!d) throw std::runtime_error("Slatfall is not registered");
  return *d;
}

// Channel 1 at x = -2, y = 5 gives 1000 + 5 - 0.002, about 1004.998.
float test_card_sample(Channel z, int x, int y) {
  return 1000.0f * static_cast<float>(z) + static_cast<float>(y) + 0.001f * static_cast<float>(x);
}

std::unique_ptr<iophost::PlanarImage> test_card(int x, int y, int r, int t, ChannelSet channels) {
  IopInfo info;
  info.x = x;
  info.y = y;
  info.r = r;
  info.t = t;
  info.format_width = r;
  info.format_height = t;
  info.channels = channels;
  std::unique_ptr<iophost::PlanarImage> image(new iophost::PlanarImage(info));
  for (Channel z = info.channels.first(); z != Chan_Black; z = info.channels.next(z)) {
    for (int row = y; row < t; ++row) {
      for (int c = x; c < r; ++c) image->row(z, row)[c] = test_card_sample(z, c, row);
    }
  }
  return image;
}

namespace {

// The class name, once the module that registers it is loaded.
std::string loaded_class() {
  return slatfall_description().name;
}

}  // namespace

// loaded_class() is evaluated before node_ is constructed, so the class is registered by then.
SlatfallNode::SlatfallNode(bool make_panel) : node_(loaded_class(), make_panel) {}

void SlatfallNode::store(const char* name, double value) {
  iophost::store_knob_value(knob(name), iophost::all_components(value));
}

int SlatfallNode::edit(const char* name, double value) {
  return node_.edit(knob(name), iophost::all_components(value));
}

int SlatfallNode::edit_color(float r, float g, float b, float a) {
  return node_.edit(knob("color"), iophost::KnobValue{{r, g, b, a}});
}

std::string SlatfallNode::rows(int first, int count, bool keep_colour) {
  // This edit outlasts the call: later renders with keep_colour see these values.
  if (!keep_colour) edit_color(-1.0f, -2.0f, -3.0f, -4.0f);
  const int x = -2, r = 3;
  std::unique_ptr<iophost::PlanarImage> source = test_card(x, first, r, first + count);
  // The input must be connected before validate(), which works out the node's info from it.
  node_.op().set_input(source.get());
  node_.op().validate();
  std::string kinds;
  Row out(x, r);
  const ChannelSet rgba(Mask_RGBA);
  for (int y = first; y < first + count; ++y) {
    out.range(x, r);
    node_.op().get(y, x, r, rgba, out);
    bool colour = true, input = true;
    for (Channel z = rgba.first(); z != Chan_Black; z = rgba.next(z)) {
      for (int c = x; c < r; ++c) {
        colour = colour && out[z][c] == knob("color").value(static_cast<int>(colourIndex(z)));
        input = input && out[z][c] == test_card_sample(z, c, y);
      }
    }
    // Colour is tested first, so a row matching both reads 'C'.
    kinds += colour ? 'C' : input ? 'I' : '?';
  }
  // The source dies on return, so the node must let go of its pointer here.
  node_.op().set_input(nullptr);
  return kinds;
}

}  // namespace slatfall_test
