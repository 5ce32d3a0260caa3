// SPDX-License-Identifier: Apache-2.0
// Iop: image info and the host's calls that walk the tree.
#include "DDImage/Iop.h"

namespace DD {
namespace Image {

// Walks the operator tree from an output towards its inputs, settling image info in validate() and
// then passing areas and channel sets on through request().
Iop::Iop(Node* node) : Op(node), out_channels_(Mask_None), input0_(nullptr), input1_(nullptr) {}

void Iop::set_input(int n, Iop* input) {
  if (n == 0) input0_ = input;
  if (n == 1) input1_ = input;
}

Iop::~Iop() {}

void Iop::in_channels(int, ChannelSet&) const {}

void Iop::_request(int x, int y, int r, int t, const ChannelSet& channels, int count) {
  if (!input0_) return;
  ChannelSet needed = channels;
  // An override edits this copy in place, so the caller's set stays unchanged.
  in_channels(0, needed);
  input0_->request(x, y, r, t, needed, count);
}

void Iop::copy_info() {
  if (input0_) info_ = input0_->info();
}

void Iop::validate(bool for_real) {
  // Inputs go first because copy_info(), when called from _validate(), reads the input's finished
  // info_.
  if (input0_) input0_->validate(for_real);
  if (input1_) input1_->validate(for_real);
  _validate(for_real);
}

void Iop::request(int x, int y, int r, int t, const ChannelSet& channels, int count) {
  _request(x, y, r, t, channels, count);
}

}  // namespace Image
}  // namespace DD
