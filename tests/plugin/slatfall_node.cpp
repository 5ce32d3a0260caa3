#include "slatfall_node.h"

#include <stdexcept>

#include "DDImage/Row.h"

using namespace DD::Image;

namespace slatfall_test {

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

float test_card_sample(Channel z, int x, int y) {
  return 1000.0f * static_cast<float>(z) + static_cast<float>(y) + 0.001f * static_cast<float>(x);
}

std::unique_ptr<iophost::PlanarImage> test_card(int x, int y, int r, int t) {
  IopInfo info;
  info.x = x;
  info.y = y;
  info.r = r;
  info.t = t;
  info.format_width = r;
  info.format_height = t;
  info.channels = ChannelSet(Mask_RGBA);
  std::unique_ptr<iophost::PlanarImage> image(new iophost::PlanarImage(info));
  for (Channel z = info.channels.first(); z != Chan_Black; z = info.channels.next(z)) {
    for (int row = y; row < t; ++row) {
      for (int c = x; c < r; ++c) image->row(z, row)[c] = test_card_sample(z, c, row);
    }
  }
  return image;
}

SlatfallNode::SlatfallNode(bool make_panel)
    : handle_("Slatfall1"), op_(slatfall_description().constructor(&handle_)) {
  if (make_panel) op_->make_panel();
}

SlatfallNode::~SlatfallNode() {
  delete op_;
}

Knob& SlatfallNode::knob(const char* name) {
  Knob* k = op_->panel() ? op_->panel()->find(name) : nullptr;
  if (!k) throw std::runtime_error(std::string("no knob ") + name);
  return *k;
}

void SlatfallNode::store(const char* name, double value) {
  Knob& k = knob(name);
  switch (k.kind()) {
    case Knob::INT:
      k.store_int(static_cast<int>(value));
      break;
    case Knob::FLOAT:
      k.store_float(static_cast<float>(value));
      break;
    case Knob::BOOL:
      k.store_bool(value != 0.0);
      break;
    case Knob::COLOR: {
      const float all[4] = {static_cast<float>(value), static_cast<float>(value),
                            static_cast<float>(value), static_cast<float>(value)};
      k.store_color(all);
      break;
    }
  }
}

int SlatfallNode::edit(const char* name, double value) {
  store(name, value);
  return op_->knob_changed(&knob(name));
}

int SlatfallNode::edit_color(float r, float g, float b, float a) {
  const float rgba[4] = {r, g, b, a};
  knob("color").store_color(rgba);
  return op_->knob_changed(&knob("color"));
}

std::string SlatfallNode::rows(int first, int count, bool keep_colour) {
  if (!keep_colour) edit_color(-1.0f, -2.0f, -3.0f, -4.0f);
  const int x = -2, r = 3;
  std::unique_ptr<iophost::PlanarImage> source = test_card(x, first, r, first + count);
  op_->set_input(source.get());
  op_->validate();
  std::string kinds;
  Row out(x, r);
  const ChannelSet rgba(Mask_RGBA);
  for (int y = first; y < first + count; ++y) {
    out.range(x, r);
    op_->get(y, x, r, rgba, out);
    bool colour = true, input = true;
    for (Channel z = rgba.first(); z != Chan_Black; z = rgba.next(z)) {
      for (int c = x; c < r; ++c) {
        colour = colour && out[z][c] == knob("color").value(static_cast<int>(colourIndex(z)));
        input = input && out[z][c] == test_card_sample(z, c, y);
      }
    }
    kinds += colour ? 'C' : input ? 'I' : '?';
  }
  op_->set_input(nullptr);
  return kinds;
}

}  // namespace slatfall_test
