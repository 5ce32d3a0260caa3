// NukeWrapper: owns the wrapped operator and forwards to it.
#include "DDImage/NukeWrapper.h"

namespace DD {
namespace Image {

namespace testing {
void check_wrapper_construction();
}

NukeWrapper::NukeWrapper(PixelIop* op) : Iop(op->node()), op_(op) {
  testing::check_wrapper_construction();
  op->set_panel_owner(this);
}

NukeWrapper::~NukeWrapper() {
  delete op_;
}

void NukeWrapper::_validate(bool for_real) {
  op_->set_input(input0());
  op_->_validate(for_real);
  info_ = op_->info();
  out_channels_ = op_->out_channels();
}

void NukeWrapper::knobs(Knob_Closure& f) {
  op_->knobs(f);
}
int NukeWrapper::knob_changed(Knob* k) {
  return op_->knob_changed(k);
}
const char* NukeWrapper::node_help() const {
  return op_->node_help();
}
const char* NukeWrapper::Class() const {
  return op_->Class();
}
void NukeWrapper::in_channels(int input, ChannelSet& mask) const {
  op_->in_channels(input, mask);
}

void NukeWrapper::_request(int x, int y, int r, int t, const ChannelSet& channels, int count) {
  op_->set_input(input0());
  op_->_request(x, y, r, t, channels, count);
}

void NukeWrapper::engine(int y, int x, int r, const ChannelSet& channels, Row& out) {
  op_->engine(y, x, r, channels, out);
}

}  // namespace Image
}  // namespace DD
