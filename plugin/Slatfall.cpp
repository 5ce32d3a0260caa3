// SPDX-License-Identifier: Apache-2.0
// Slatfall: cuts the picture with horizontal blinds. The operator as the host sees it: its
// registration, its panel, and the binding of the host's rows to the blind pattern core.
#include <iostream>

#include "DDImage/Knobs.h"
#include "DDImage/NukeWrapper.h"
#include "DDImage/PixelIop.h"
#include "DDImage/Row.h"
#include "row_engine.h"
#include "slatfall_credit.h"  // the version and the credit, made from the build's settings

using namespace DD::Image;

// The one symbol the module exports: hosts read it to tell which build they loaded.
__attribute__((visibility("default"))) const char* VERSION = SLATFALL_VERSION;

namespace {

const char* const HELP =
    "Create a Slatfall effect by creating blank lines within the given input image."
    "<br /><br />"
    "<b>Author:</b> " SLATFALL_CREDIT_AUTHOR_HTML "<br /><b>Version:</b> " SLATFALL_VERSION
    "<br /><b>Web:</b> " SLATFALL_CREDIT_WEB_HTML;

const char* const COLOR_TOOLTIP = "Color to assign to the blinds";
const char* const SIZE_TOOLTIP = "The size of the blinds.";
const char* const GROW_TOOLTIP =
    "Grow the blinds by an additional value. Must be in non even distribution mode.";
const char* const OFFSET_TOOLTIP = "Offset the blinds by the given value.";
const char* const REVERSE_TOOLTIP = "Reverse the sections between image and blinds.";
const char* const EVEN_DISTRIBUTION_TOOLTIP =
    "If turned on, the distance between blind and underlying image stays the same. If turned "
    "off, you can use the grow slider to change the size of the blinds. Use the reverse "
    "checkbox to reverse the image and blinds.";

// Channels go to the core in batches of this many, from a fixed array: a request may name any
// number of them, and the row path allocates nothing.
const unsigned CHANNEL_BATCH = 16;

}  // namespace

class Slatfall : public PixelIop {
 public:
  explicit Slatfall(Node* node) : PixelIop(node), params(), blind_rows() { print_version(); }
  ~Slatfall() override {}

  void _validate(bool) override;
  void knobs(Knob_Closure& f) override;
  int knob_changed(Knob* k) override;
  const char* node_help() const override { return HELP; }
  const char* Class() const override { return d.name; }
  void in_channels(int, ChannelSet&) const override;
  void pixel_engine(const Row& in, int y, int x, int r, const ChannelSet& channels,
                    Row& out) override;

  void print_version();

  static const Description d;

 private:
  slatfall::BlindParams params;
  slatfall::BlindRows blind_rows;
};

void Slatfall::print_version() {
  std::cout << "Slatfall (" << VERSION << ") " << SLATFALL_CREDIT_AUTHOR << ", "
            << SLATFALL_CREDIT_WEB << std::endl;
}

void Slatfall::knobs(Knob_Closure& f) {
  AColor_knob(f, params.color, IRange(0.0, 4.0, false), "color", 0);
  Tooltip(f, COLOR_TOOLTIP);

  Int_knob(f, &params.size, "size", "size");
  Tooltip(f, SIZE_TOOLTIP);

  Float_knob(f, &params.grow, IRange(0.0, 100.0, false), "grow", "grow");
  SetFlags(f, Knob::DISABLED);
  ClearFlags(f, Knob::STARTLINE);
  Tooltip(f, GROW_TOOLTIP);

  Int_knob(f, &params.offset, IRange(0.0, 10.0, false), "offset", "offset");
  ClearFlags(f, Knob::STARTLINE);
  Tooltip(f, OFFSET_TOOLTIP);

  Bool_knob(f, &params.reverse, "reverse", "reverse");
  SetFlags(f, Knob::STARTLINE);
  Tooltip(f, REVERSE_TOOLTIP);

  Bool_knob(f, &params.even_distribution, "even_distribution", "even distribution");
  Tooltip(f, EVEN_DISTRIBUTION_TOOLTIP);
}

int Slatfall::knob_changed(Knob* k) {
  if (!k) return 1;
  if (k->is("even_distribution")) {
    // The host has stored the new value into the field before reporting the change.
    if (Knob* grow = knob("grow")) grow->enable(!params.even_distribution);
  }
  if (k->is("grow") || k->is("size")) {
    slatfall::rebuild_blind_rows(params.grow, params.size, blind_rows);
  }
  return 1;
}

void Slatfall::_validate(bool) {
  copy_info();
  set_out_channels(Mask_All);
}

void Slatfall::in_channels(int, ChannelSet&) const {}

void Slatfall::pixel_engine(const Row& in, int y, int x, int r, const ChannelSet& channels,
                            Row& out) {
  // Decided once for the row: the panel may rebuild the table between two batches.
  const bool takes_colour = slatfall::row_takes_colour(params, blind_rows, y);
  slatfall::FillChannel batch[CHANNEL_BATCH];
  unsigned count = 0;
  for (Channel z = channels.first(); z != Chan_Black; z = channels.next(z)) {
    batch[count].input = in[z];
    batch[count].output = out.writable(z);
    batch[count].colour_index = colourIndex(z, 0);
    if (++count == CHANNEL_BATCH) {
      slatfall::fill_row_span(params, takes_colour, x, r, batch, count);
      count = 0;
    }
  }
  if (count > 0) slatfall::fill_row_span(params, takes_colour, x, r, batch, count);
}

namespace {

Iop* build(Node* node) {
  Slatfall* op = new Slatfall(node);
  try {
    return new NukeWrapper(op);
  } catch (...) {
    delete op;  // the wrapper owns the operator only once it is constructed
    throw;
  }
}

}  // namespace

const Op::Description Slatfall::d("Slatfall", "Slatfall", build);
