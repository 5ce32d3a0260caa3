// The host's wrapper around a pixel operator: the host holds the wrapper, never the operator.
#ifndef DDIMAGE_NUKEWRAPPER_H
#define DDIMAGE_NUKEWRAPPER_H

#include "PixelIop.h"

namespace DD {
namespace Image {

/// Forwards every operation to the wrapped operator. Once constructed it owns the operator and
/// destroys it with itself; if its construction fails, the operator stays the caller's.
class DDImage_API NukeWrapper : public Iop {
 public:
  explicit NukeWrapper(PixelIop* op);
  ~NukeWrapper() override;

  PixelIop* wrapped() const { return op_; }

  void _validate(bool for_real) override;
  void knobs(Knob_Closure& f) override;
  int knob_changed(Knob* k) override;
  const char* node_help() const override;
  const char* Class() const override;
  void in_channels(int input, ChannelSet& mask) const override;
  void _request(int x, int y, int r, int t, const ChannelSet& channels, int count) override;
  void engine(int y, int x, int r, const ChannelSet& channels, Row& out) override;

 private:
  PixelIop* op_;
};

}  // namespace Image
}  // namespace DD

#endif
