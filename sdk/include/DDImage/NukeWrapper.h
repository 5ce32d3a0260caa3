// SPDX-License-Identifier: Apache-2.0
// The host's wrapper around a pixel operator: the host holds the wrapper, never the operator.
#ifndef DDIMAGE_NUKEWRAPPER_H
#define DDIMAGE_NUKEWRAPPER_H

#include <string>

#include "PixelIop.h"

namespace DD {
namespace Image {

/// Forwards every operation to the wrapped operator. Once constructed it owns the operator and
/// destroys it with itself; if its construction fails, the operator stays the caller's.
///
/// It also gives every pixel operator the controls every host gives one, as knobs of its own
/// after the operator's (flagged Knob::WRAPPER; the operator's knob_changed never sees them):
/// "channels", the channels the operator may change (the others come out as the input, bit for
/// bit); "mask_channel", the channel of the mask input (input 1) that limits the effect, its
/// alpha when "none"; "invert_mask"; and "mix", the share of the operator's result. Per sample
/// of a channel the operator may change, out = in + (op - in) * w, w being mix times the mask's
/// value clamped to 0 .. 1 (1 - that when inverted; 0 outside the mask's data window), in IEEE
/// float arithmetic; where w is 1 out is op exactly, where w is 0 or NaN it is in exactly.
/// With every knob at its default the operator's rows are passed on as they are.
class DDImage_API NukeWrapper : public Iop {
 public:
  explicit NukeWrapper(PixelIop* op);
  ~NukeWrapper() override;

  PixelIop* wrapped() const { return op_; }

  /// Also resolves "channels" and "mask_channel" against the inputs' channels; throws
  /// std::runtime_error naming the knob when one names a channel or layer that is not there.
  void _validate(bool for_real) override;
  void knobs(Knob_Closure& f) override;
  int knob_changed(Knob* k) override;
  const char* node_help() const override;
  const char* Class() const override;
  void in_channels(int input, ChannelSet& mask) const override;
  void _request(int x, int y, int r, int t, const ChannelSet& channels, int count) override;
  void engine(int y, int x, int r, const ChannelSet& channels, Row& out) override;

 private:
  void blend(int y, int x, int r, const ChannelSet& channels, Row& out);

  PixelIop* op_;
  std::string channels_, mask_channel_;
  bool invert_mask_;
  float mix_;
  // Resolved by _validate.
  ChannelSet allowed_;  // the channels the operator may change
  Channel mask_;        // Chan_Black: no mask
  bool plain_;          // every channel, no mask, mix 1: the operator's rows as they are
};

}  // namespace Image
}  // namespace DD

#endif
