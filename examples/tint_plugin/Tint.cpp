// SPDX-License-Identifier: Apache-2.0
// Tint: multiplies the colour channels by a colour. A small plug-in to start from: one node
// class with knobs of several kinds, a knob that another enables, and rows that depend on
// their number. Read it top to bottom; each part says what the host does with it.
#include "DDImage/Knobs.h"
#include "DDImage/NukeWrapper.h"
#include "DDImage/PixelIop.h"
#include "DDImage/Row.h"

using namespace DD::Image;

// The one symbol a module exports besides its registration: hosts read it to tell which build
// they loaded, and iophost loads from a plug-in directory only the modules that have it.
__attribute__((visibility("default"))) const char* VERSION = "1.0.0";

namespace {

class Tint : public PixelIop {
 public:
  explicit Tint(Node* node) : PixelIop(node) {}

  const char* Class() const override { return d.name; }
  const char* node_help() const override {
    return "Multiplies the colour channels by <b>tint</b>, <b>amount</b> of the way.<br />"
           "With <b>stripes</b> on, only every <b>every</b>-th row is tinted.";
  }

  // The panel: each knob names a field of the node, which the host stores into before it
  // reports the change. The order here is the panel's order.
  void knobs(Knob_Closure& f) override {
    AColor_knob(f, tint_, IRange(0, 4), "tint");
    Tooltip(f, "The colour the picture is multiplied by; alpha takes its fourth component.");
    Float_knob(f, &amount_, IRange(0, 1), "amount");
    Tooltip(f, "How much of the tint: 0 leaves the picture as it is.");
    Bool_knob(f, &keep_alpha_, "keep_alpha", "keep alpha");
    Tooltip(f, "Leave alpha as it is.");
    Bool_knob(f, &stripes_, "stripes");
    Tooltip(f, "Tint only some rows.");
    Int_knob(f, &every_, IRange(1, 10), "every");
    Tooltip(f, "With stripes on, the rows tinted: every one, every second, ...");
    // A knob's state may depend on another's: `every` means something only with stripes.
    if (Knob* every = f.last()) every->enable(stripes_);
  }

  // Called by the host after each change of a knob: in iophost each --set, each edit in the
  // viewer and each frame at which an animated knob's value changes. Return 1 when the node
  // handled the change, as hosts expect; iophost calls it for every change whatever it returned.
  int knob_changed(Knob* k) override {
    if (k->is("stripes")) {
      if (Knob* every = knob("every")) every->enable(stripes_);
      return 1;
    }
    return PixelIop::knob_changed(k);
  }

  // What the node makes of its input: the same size, the same channels.
  void _validate(bool) override {
    copy_info();
    set_out_channels(Mask_All);
  }

  // One row, columns x to r - 1, of the channels asked for. Called on many threads at once, so
  // it only reads the knobs' fields and writes `out`: no allocation, no lock, no state.
  void pixel_engine(const Row& in, int y, int x, int r, const ChannelSet& channels,
                    Row& out) override {
    const int every = every_ < 1 ? 1 : every_;
    const bool tinted = !stripes_ || y % every == 0;
    for (Channel z = channels.first(); z != Chan_Black; z = channels.next(z)) {
      const unsigned component = colourIndex(z);  // 0 to 3 for R, G, B, A; more for others
      const bool takes = tinted && component < 4 && !(component == 3 && keep_alpha_);
      const float gain = takes ? 1 - amount_ + amount_ * tint_[component] : 1;
      const float* from = in[z];
      float* to = out.writable(z);
      for (int c = x; c < r; ++c) to[c] = from[c] * gain;
    }
  }

  static const Description d;

 private:
  float tint_[4] = {1, 1, 1, 1};
  float amount_ = 1;
  bool keep_alpha_ = true;
  bool stripes_ = false;
  int every_ = 2;
};

// The host builds the node through this, inside its wrapper: the wrapper adds the knobs every
// node has (channels, a mask and mix) and owns the operator.
Iop* build(Node* node) {
  return new NukeWrapper(new Tint(node));
}

}  // namespace

// Registered when the module is loaded: the class name a host's scripts and iophost use.
const Op::Description Tint::d("Tint", "Tint", build);
