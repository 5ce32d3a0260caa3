// SPDX-License-Identifier: Apache-2.0
// A plug-in module whose nodes read rows of their input other than the one they make, as a
// host's nodes may: a vertical blur, a shift of the rows through get(), and a pixel operator
// that adds a row far away. Each works on whatever rows and channels it is asked for. Two more
// say in their info that they make less than their input: one a smaller box, one nothing at
// all, having never taken its input's info.
#include <stdexcept>
#include <vector>

#include "DDImage/Knobs.h"
#include "DDImage/PixelIop.h"
#include "pass_through_rows.h"

__attribute__((visibility("default"))) extern const char* const VERSION;
const char* const VERSION = "0.0.0";

namespace {

using DD::Image::Chan_Black;
using DD::Image::Channel;
using DD::Image::ChannelSet;
using DD::Image::Row;

// Row y of the input, clamped into its data window.
int clamped(const DD::Image::IopInfo& info, int y) {
  return y < info.y ? info.y : y >= info.t ? info.t - 1 : y;
}

// Each sample the mean of the 2 * radius + 1 rows around it, the window's edge rows repeated.
class VBlur : public DD::Image::Iop {
 public:
  explicit VBlur(DD::Image::Node* node) : Iop(node) {}
  const char* Class() const override { return "VBlur"; }
  void knobs(DD::Image::Knob_Closure& f) override { Int_knob(f, &radius_, "radius", "radius"); }
  void _validate(bool) override {
    if (radius_ < 0) throw std::runtime_error("radius must be 0 or more");
    copy_info();
    set_out_channels(DD::Image::Mask_All);
  }
  void engine(int y, int x, int r, const ChannelSet& channels, Row& out) override {
    const DD::Image::IopInfo& in = input0()->info();
    Row row(x, r);
    for (Channel z = channels.first(); z != Chan_Black; z = channels.next(z)) {
      for (int c = x; c < r; ++c) out.writable(z)[c] = 0.0f;
    }
    for (int dy = -radius_; dy <= radius_; ++dy) {
      input0()->get(clamped(in, y + dy), x, r, channels, row);
      for (Channel z = channels.first(); z != Chan_Black; z = channels.next(z)) {
        for (int c = x; c < r; ++c) out.writable(z)[c] += row[z][c];
      }
    }
    const float n = static_cast<float>(2 * radius_ + 1);
    for (Channel z = channels.first(); z != Chan_Black; z = channels.next(z)) {
      for (int c = x; c < r; ++c) out.writable(z)[c] /= n;
    }
  }

 private:
  int radius_ = 2;
};

// Row y is the input's row y - shift, passed through: get() points the row at the input's.
class RowShift : public DD::Image::Iop {
 public:
  explicit RowShift(DD::Image::Node* node) : Iop(node) {}
  const char* Class() const override { return "RowShift"; }
  void knobs(DD::Image::Knob_Closure& f) override { Int_knob(f, &shift_, "shift", "shift"); }
  void _validate(bool) override {
    copy_info();
    set_out_channels(DD::Image::Mask_All);
  }
  void engine(int y, int x, int r, const ChannelSet& channels, Row& out) override {
    input0()->get(y - shift_, x, r, channels, out);
  }

 private:
  int shift_ = 3;
};

// A pixel operator that adds to each row the row `distance` above it, counted round the window.
class FarRow : public DD::Image::PixelIop {
 public:
  explicit FarRow(DD::Image::Node* node) : PixelIop(node) {}
  const char* Class() const override { return "FarRow"; }
  void knobs(DD::Image::Knob_Closure& f) override {
    Int_knob(f, &distance_, "distance", "distance");
  }
  void _validate(bool) override {
    copy_info();
    set_out_channels(DD::Image::Mask_All);
  }
  void pixel_engine(const Row& in, int y, int x, int r, const ChannelSet& channels,
                    Row& out) override {
    const DD::Image::IopInfo& window = input0()->info();
    const long long height = window.t - window.y;
    const int far = static_cast<int>(window.y + (y - window.y + distance_) % height);
    Row row(x, r);
    input0()->get(far, x, r, channels, row);
    for (Channel z = channels.first(); z != Chan_Black; z = channels.next(z)) {
      for (int c = x; c < r; ++c) out.writable(z)[c] = in[z][c] + row[z][c];
    }
  }

 private:
  int distance_ = 3000;
};

// Passes its input through inside a box 2 columns in from the left, 1 from the right, 3 rows
// up from the bottom and 2 down from the top.
class ShrinkBox : public DD::Image::PixelIop {
 public:
  explicit ShrinkBox(DD::Image::Node* node) : PixelIop(node) {}
  const char* Class() const override { return "ShrinkBox"; }
  void _validate(bool) override {
    copy_info();
    info_.x += 2;
    info_.r -= 1;
    info_.y += 3;
    info_.t -= 2;
    set_out_channels(DD::Image::Mask_All);
  }
  void pixel_engine(const Row& in, int, int x, int r, const ChannelSet& channels,
                    Row& out) override {
    pass_through(in, x, r, channels, out);
  }
};

// Forgets copy_info(): its info says it makes no picture, and a host shows none.
class NoInfo : public DD::Image::PixelIop {
 public:
  explicit NoInfo(DD::Image::Node* node) : PixelIop(node) {}
  const char* Class() const override { return "NoInfo"; }
  void _validate(bool) override { set_out_channels(DD::Image::Mask_All); }
  void pixel_engine(const Row& in, int, int x, int r, const ChannelSet& channels,
                    Row& out) override {
    pass_through(in, x, r, channels, out);
  }
};

template <class Node>
DD::Image::Iop* build(DD::Image::Node* node) {
  return new Node(node);
}

const DD::Image::Op::Description vblur("VBlur", "VBlur", build<VBlur>);
const DD::Image::Op::Description row_shift("RowShift", "RowShift", build<RowShift>);
const DD::Image::Op::Description far_row("FarRow", "FarRow", build<FarRow>);
const DD::Image::Op::Description shrink_box("ShrinkBox", "ShrinkBox", build<ShrinkBox>);
const DD::Image::Op::Description no_info("NoInfo", "NoInfo", build<NoInfo>);

}  // namespace
