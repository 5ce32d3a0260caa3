// SPDX-License-Identifier: Apache-2.0
// Image operators: image info, channels, and rows produced on request.
#ifndef DDIMAGE_IOP_H
#define DDIMAGE_IOP_H

#include "ChannelSet.h"
#include "Op.h"
#include "Row.h"

namespace DD {
namespace Image {

/// What an image is: its data window (columns x .. r - 1, rows y .. t - 1), the size of its
/// format (display window from 0, 0), and its channels.
struct DDImage_API IopInfo {
  int x, y, r, t;
  int format_width, format_height;
  ChannelSet channels;
  IopInfo() : x(0), y(0), r(0), t(0), format_width(0), format_height(0) {}
  bool operator==(const IopInfo& o) const {
    return x == o.x && y == o.y && r == o.r && t == o.t && format_width == o.format_width &&
           format_height == o.format_height && channels == o.channels;
  }
};

class DDImage_API Iop : public Op {
 public:
  explicit Iop(Node* node);
  virtual ~Iop();

  /// The input channels needed to make `mask` of the output; by default the same set.
  virtual void in_channels(int input, ChannelSet& mask) const;
  virtual void _request(int x, int y, int r, int t, const ChannelSet& channels, int count);
  /// Produces row y, columns x .. r - 1, of `channels` into `out`.
  virtual void engine(int y, int x, int r, const ChannelSet& channels, Row& out) = 0;

  Iop* input0() const { return input0_; }
  void set_input(Iop* input) { input0_ = input; }
  /// Input n: 0 the image, 1 a mask (for the wrapper); null when not connected.
  Iop* input(int n) const { return n == 0 ? input0_ : n == 1 ? input1_ : 0; }
  void set_input(int n, Iop* input);

  const IopInfo& info() const { return info_; }
  /// The channels this operator changes (the others pass through).
  const ChannelSet& out_channels() const { return out_channels_; }

  /// The output image info becomes the input's.
  void copy_info();
  void set_out_channels(ChannelSetInit mask) { out_channels_ = ChannelSet(mask); }
  void set_out_channels(const ChannelSet& mask) { out_channels_ = mask; }

  /// Host side: validates the input first, then this operator.
  void validate(bool for_real = true);
  void request(int x, int y, int r, int t, const ChannelSet& channels, int count = 1);
  /// Host side: one row span, through engine().
  void get(int y, int x, int r, const ChannelSet& channels, Row& out) {
    engine(y, x, r, channels, out);
  }

 protected:
  IopInfo info_;
  ChannelSet out_channels_;

 private:
  Iop* input0_;
  Iop* input1_;
};

}  // namespace Image
}  // namespace DD

#endif
