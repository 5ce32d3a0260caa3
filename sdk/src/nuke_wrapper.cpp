// SPDX-License-Identifier: Apache-2.0
// NukeWrapper: owns the wrapped operator, forwards to it, and applies channels, mask and mix.
#include "DDImage/NukeWrapper.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace DD {
namespace Image {

namespace testing {
// Puts one operator behind channel selection, mask and mix. _validate resolves the knob texts into
// channel sets, the mask channel and the plain_ shortcut; _request and engine rely on that result,
// so it has to run before them. engine then either lets the operator write straight into the
// output or goes through blend, which has the result computed in a scratch row of the thread and
// mixes it with the input. Help and class name come from the operator, and the wrapper's four
// knobs are declared behind the operator's own.
void check_wrapper_construction();
}

namespace {

std::string channel_names(const ChannelSet& set) {
  std::string names;
  for (Channel z = set.first(); z != Chan_Black; z = set.next(z)) {
    names += (names.empty() ? "" : ", ") + std::string(getName(z));
  }
  return names.empty() ? "none" : names;
}

// Chan_Black stands for no match, and callers test the result as a condition.
Channel named(const ChannelSet& set, const std::string& name) {
  for (Channel z = set.first(); z != Chan_Black; z = set.next(z)) {
    if (name == getName(z)) return z;
  }
  return Chan_Black;
}

// "all", "rgb", "rgba", "alpha", a layer or a comma list of channel and layer names, of `present`.
ChannelSet selection(const std::string& text, const ChannelSet& present) {
  if (text == "all") return present;
  ChannelSet chosen;
  if (text == "rgb" || text == "rgba" || text == "alpha") {
    if (text != "alpha") {
      for (Channel z : {Chan_Red, Chan_Green, Chan_Blue}) chosen += z;
    }
    if (text != "rgb") chosen += Chan_Alpha;
    // A keyword keeps only what is present and may end up empty without an error: "rgb" with alpha
    // alone present gives no channels.
    chosen &= present;
    return chosen;
  }
  size_t start = 0;
  // The <= lets an empty item after a trailing comma be looked up too: for "a," start becomes 2,
  // the text's size, and one more pass runs.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    ChannelSet found;
    if (Channel z = named(present, item)) found += z;
    for (Channel z = present.first(); z != Chan_Black; z = present.next(z)) {
      const std::string name = getName(z);
      // The dot must come right after the item, so "depth" takes "depth.Z" but not "depthmap.Z".
      // The length test keeps the index inside the name.
      if (name.size() > item.size() && name.compare(0, item.size(), item) == 0 &&
          name[item.size()] == '.') {
        found += z;
      }
    }
    if (found.empty()) {
      throw std::runtime_error("knob channels: '" + text + "' names no channel or layer '" + item +
                               "' of the input (its channels: " + channel_names(present) + ")");
    }
    chosen += found;
    start = end + 1;
  }
  return chosen;
}

// Rows and sample buffers of one thread, reused from row to row.
struct Scratch {
  std::unique_ptr<Row> input, result, mask;
  std::vector<float> weight, zeros;
};

thread_local Scratch scratch;

Row& scratch_row(std::unique_ptr<Row>& row, int x, int r) {
  if (!row) row.reset(new Row(x, r));
  row->clear();
  row->range(x, r);
  return *row;
}

}  // namespace

// Takes over op only once construction succeeds: if the check throws, ~NukeWrapper does not run
// and op is still the caller's to delete. The panel owner is set after the check, so op is never
// left pointing at a wrapper that failed to construct.
NukeWrapper::NukeWrapper(PixelIop* op)
    : Iop(op->node()),
      op_(op),
      channels_("all"),
      mask_channel_("none"),
      invert_mask_(false),
      mix_(1.0f),
      mask_(Chan_Black),
      plain_(true) {
  testing::check_wrapper_construction();
  op->set_panel_owner(this);
}

NukeWrapper::~NukeWrapper() {
  delete op_;
}

void NukeWrapper::_validate(bool for_real) {
  // The operator validates against the wrapper's input, so it is given that first; its info is
  // then what the selection is resolved against.
  op_->set_input(input0());
  op_->_validate(for_real);
  info_ = op_->info();
  allowed_ = selection(channels_, info_.channels);
  out_channels_ = op_->out_channels();
  if (channels_ != "all") out_channels_ &= allowed_;
  mask_ = Chan_Black;
  if (Iop* mask = input(1)) {
    // A connected mask is used even with "none", through its channel named "A".
    const std::string name = mask_channel_ == "none" ? "A" : mask_channel_;
    mask_ = named(mask->info().channels, name);
    if (!mask_) {
      throw std::runtime_error("knob mask_channel: the mask has no channel '" + name +
                               "' (its channels: " + channel_names(mask->info().channels) + ")");
    }
  }
  // Only a mix of exactly 1 qualifies, as at 0.99 the input already shows through. Without a mask,
  // invert_mask_ has no effect.
  plain_ = allowed_ == info_.channels && !mask_ && mix_ == 1.0f;
}

void NukeWrapper::knobs(Knob_Closure& f) {
  // Declared first, so that on a shared name find() returns the operator's knob. Each WRAPPER flag
  // below goes to the knob declared just above it and is what knob_changed routes by.
  op_->knobs(f);
  ChannelSet_knob(f, &channels_, "channels", "channels");
  SetFlags(f, Knob::WRAPPER);
  Tooltip(f, "The channels the node may change; the others pass through untouched.");
  Channel_knob(f, &mask_channel_, "mask_channel", "mask");
  SetFlags(f, Knob::WRAPPER);
  Tooltip(f, "The channel of the mask input that limits the effect; its alpha when none.");
  Bool_knob(f, &invert_mask_, "invert_mask", "invert");
  SetFlags(f, Knob::WRAPPER);
  Tooltip(f, "Use one minus the mask.");
  Float_knob(f, &mix_, IRange(0, 1), "mix", "mix");
  SetFlags(f, Knob::WRAPPER);
  Tooltip(f, "How much of the node's result is in the output: 0 the input, 1 the result.");
}

int NukeWrapper::knob_changed(Knob* k) {
  if (k && (k->flags() & Knob::WRAPPER)) return 1;  // resolved at the next _validate
  return op_->knob_changed(k);
}
const char* NukeWrapper::node_help() const {
  return op_->node_help();
}
const char* NukeWrapper::Class() const {
  return op_->Class();
}
void NukeWrapper::in_channels(int input_number, ChannelSet& mask) const {
  op_->in_channels(input_number, mask);
}

void NukeWrapper::_request(int x, int y, int r, int t, const ChannelSet& channels, int count) {
  op_->set_input(input0());
  op_->_request(x, y, r, t, channels, count);
  // The operator is only given input 0, so the mask is requested here, for the single channel
  // blend reads.
  if (Iop* mask = input(1)) mask->request(x, y, r, t, ChannelSet(mask_), count);
}

void NukeWrapper::engine(int y, int x, int r, const ChannelSet& channels, Row& out) {
  if (plain_) {
    op_->engine(y, x, r, channels, out);
    return;
  }
  blend(y, x, r, channels, out);
}

void NukeWrapper::blend(int y, int x, int r, const ChannelSet& channels, Row& out) {
  const size_t width = static_cast<size_t>(r - x);
  Row& in = scratch_row(scratch.input, x, r);
  if (input0()) input0()->get(y, x, r, channels, in);
  // The operator writes into rows of this thread's own, so that the input stays as it was
  // also where the host renders in place, and each output sample is written once.
  ChannelSet changed = channels;
  changed &= allowed_;
  Row& result = scratch_row(scratch.result, x, r);
  if (!changed.empty()) op_->engine(y, x, r, changed, result);

  std::vector<float>& weight = scratch.weight;
  weight.assign(width, mix_);
  const float* mask = 0;
  if (mask_) {
    Row& m = scratch_row(scratch.mask, x, r);
    input(1)->get(y, x, r, ChannelSet(mask_), m);
    mask = m[mask_];
  }
  for (size_t i = 0; mask_ && i < width; ++i) {
    const float v = mask ? mask[static_cast<size_t>(x) + i] : 0.0f;
    const float clamped = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;  // NaN counts as 0
    // With mix 0.5 and a mask sample of 0.25 the weight is 0.125, or 0.5 * 0.75 = 0.375 when
    // inverted.
    weight[i] = mix_ * (invert_mask_ ? 1.0f - clamped : clamped);
  }

  for (Channel z = channels.first(); z != Chan_Black; z = channels.next(z)) {
    if (!in[z]) scratch.zeros.assign(width, 0.0f);  // no input: black
    const float* kept = in[z] ? in[z] + x : scratch.zeros.data();
    float* o = out.writable(z) + x;
    if (!changed.contains(z)) {
      // When rendering in place, o and kept can be the same samples; memmove also allows a partial
      // overlap.
      if (o != kept) std::memmove(o, kept, width * sizeof(float));
      continue;
    }
    const float* op = result.writable(z) + x;
    const float* w = weight.data();
    for (size_t i = 0; i < width; ++i) {
      const float blended = kept[i] + (op[i] - kept[i]) * w[i];
      // 1: the operator's value exactly; 0 or NaN: the input's, NaN payloads and all.
      o[i] = w[i] == 1.0f ? op[i] : w[i] > 0.0f || w[i] < 0.0f ? blended : kept[i];
    }
  }
}

}  // namespace Image
}  // namespace DD
