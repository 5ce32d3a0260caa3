// SPDX-License-Identifier: Apache-2.0
// VerticalBlur: each sample the mean of the rows around it. The second plug-in to start from:
// a node that reads rows of its input other than the one it makes, with an integer knob that
// chooses among named ways (what lies beyond the picture), a knob that another enables, and a
// setting the node refuses with a message. Read Tint first; this says only what is new.
#include <stdexcept>
#include <string>

#include "DDImage/Iop.h"
#include "DDImage/Knobs.h"
#include "DDImage/Row.h"

using namespace DD::Image;

__attribute__((visibility("default"))) const char* VERSION = "1.0.0";

namespace {

// What lies beyond the picture's first and last rows, by the value of the `edges` knob.
enum Edges { kRepeat = 0, kBlack = 1, kConstant = 2 };

// An Iop, not a PixelIop: its rows depend on other rows, which it asks its input for itself.
class VerticalBlur : public Iop {
 public:
  explicit VerticalBlur(Node* node) : Iop(node) {}

  const char* Class() const override { return d.name; }
  const char* node_help() const override {
    return "Blurs the picture up and down: each sample is the mean of the <b>radius</b> rows "
           "above it, itself and the <b>radius</b> rows below.<br /><b>edges</b>: 0 repeats the "
           "first and last rows beyond the picture, 1 takes black there, 2 takes <b>value</b>.";
  }

  void knobs(Knob_Closure& f) override {
    Int_knob(f, &radius_, IRange(0, 50), "radius");
    Tooltip(f, "Rows above and below each row that its samples are the mean of.");
    // A choice among a few named ways, kept as an integer: the tooltip names each value.
    Int_knob(f, &edges_, IRange(0, 2), "edges");
    Tooltip(f, "Beyond the picture: 0 the edge rows repeated, 1 black, 2 the value below.");
    Float_knob(f, &value_, IRange(0, 1), "value");
    Tooltip(f, "With edges 2, the sample taken for every row beyond the picture.");
    if (Knob* value = f.last()) value->enable(edges_ == kConstant);
  }

  // `value` means something only with edges 2: the panel shows it so.
  int knob_changed(Knob* k) override {
    if (k->is("edges")) {
      if (Knob* value = knob("value")) value->enable(edges_ == kConstant);
    }
    return 1;
  }

  // A node reports a setting it cannot work with by throwing: the host names the node and the
  // frame in its one error line, and a dry run says so before a farm renders anything.
  void _validate(bool) override {
    if (radius_ < 0)
      throw std::invalid_argument("radius " + std::to_string(radius_) +
                                  " is below 0: give 0 or more rows");
    if (edges_ < kRepeat || edges_ > kConstant) {
      throw std::invalid_argument("edges " + std::to_string(edges_) +
                                  " is none of 0 (repeat), 1 (black) and 2 (value)");
    }
    copy_info();
    set_out_channels(Mask_All);
  }

  // Rows y - radius to y + radius of the input, of the channels asked for. get() may point the
  // row at the input's own samples rather than copy them: read it through operator[], and
  // write only `out`. The host calls engine() on many threads at once, for different rows.
  void engine(int y, int x, int r, const ChannelSet& channels, Row& out) override {
    const IopInfo& window = input0()->info();
    for (Channel z = channels.first(); z != Chan_Black; z = channels.next(z)) {
      float* to = out.writable(z);
      for (int c = x; c < r; ++c) to[c] = 0;
    }
    Row row(x, r);  // this call's own: nothing is shared between threads
    for (int dy = -radius_; dy <= radius_; ++dy) {
      int from = y + dy;
      const bool beyond = from < window.y || from >= window.t;
      if (beyond && edges_ == kRepeat) from = from < window.y ? window.y : window.t - 1;
      if (beyond && edges_ != kRepeat) {
        const float outside = edges_ == kConstant ? value_ : 0;
        for (Channel z = channels.first(); z != Chan_Black; z = channels.next(z)) {
          float* to = out.writable(z);
          for (int c = x; c < r; ++c) to[c] += outside;
        }
        continue;
      }
      input0()->get(from, x, r, channels, row);
      for (Channel z = channels.first(); z != Chan_Black; z = channels.next(z)) {
        const float* samples = row[z];
        float* to = out.writable(z);
        for (int c = x; c < r; ++c) to[c] += samples[c];
      }
    }
    const float rows = static_cast<float>(2 * radius_ + 1);
    for (Channel z = channels.first(); z != Chan_Black; z = channels.next(z)) {
      float* to = out.writable(z);
      for (int c = x; c < r; ++c) to[c] /= rows;
    }
  }

  static const Description d;

 private:
  int radius_ = 2;
  int edges_ = kRepeat;
  float value_ = 0;
};

// Not wrapped: the wrapper's mask and mix work on pixel operators, whose rows stand alone.
Iop* build(Node* node) {
  return new VerticalBlur(node);
}

}  // namespace

const Op::Description VerticalBlur::d("VerticalBlur", "VerticalBlur", build);
