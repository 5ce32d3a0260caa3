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
  virtual ~NukeWrapper();

  PixelIop* wrapped() const { return op_; }

  virtual void _validate(bool for_real);
  virtual void knobs(Knob_Closure& f);
  virtual int knob_changed(Knob* k);
  virtual const char* node_help() const;
  virtual const char* Class() const;
  virtual void in_channels(int input, ChannelSet& mask) const;
  virtual void _request(int x, int y, int r, int t, const ChannelSet& channels, int count);
  virtual void engine(int y, int x, int r, const ChannelSet& channels, Row& out);

 private:
  PixelIop* op_;
};

}  // namespace Image
}  // namespace DD

#endif
