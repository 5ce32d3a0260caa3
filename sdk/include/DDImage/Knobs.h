// SPDX-License-Identifier: Apache-2.0
// Declaring a panel: the closure handed to Op::knobs and the knob declaration functions.
#ifndef DDIMAGE_KNOBS_H
#define DDIMAGE_KNOBS_H

#include <stddef.h>

#include <string>
#include <vector>

#include "Knob.h"

namespace DD {
namespace Image {

/// The panel being declared: every knob in declaration order, owned by the panel (the host's).
class DDImage_API Knob_Closure {
 public:
  Knob_Closure();
  ~Knob_Closure();

  Knob* add(Knob* knob);  ///< takes ownership
  /// The knob declared last, null before the first.
  Knob* last() const { return knobs_.empty() ? 0 : knobs_.back(); }
  size_t size() const { return knobs_.size(); }
  Knob* at(size_t i) const { return knobs_[i]; }
  /// The knob of that name, or null.
  Knob* find(const char* name) const;
  /// The panel line (from 1) on which knob i stands, as the STARTLINE flags lay it out.
  int line_of(size_t i) const;

 private:
  Knob_Closure(const Knob_Closure&);
  Knob_Closure& operator=(const Knob_Closure&);
  std::vector<Knob*> knobs_;
};

DDImage_API Knob* AColor_knob(Knob_Closure& f, float* rgba, const IRange& range, const char* name,
                              const char* label = 0);
DDImage_API Knob* Int_knob(Knob_Closure& f, int* field, const char* name, const char* label = 0);
DDImage_API Knob* Int_knob(Knob_Closure& f, int* field, const IRange& range, const char* name,
                           const char* label = 0);
DDImage_API Knob* Float_knob(Knob_Closure& f, float* field, const IRange& range, const char* name,
                             const char* label = 0);
DDImage_API Knob* Bool_knob(Knob_Closure& f, bool* field, const char* name, const char* label = 0);
/// A selection of channels as text: "all", "rgb", "rgba", "alpha", a layer's name ("diffuse"
/// for diffuse.R ...) or a comma list of channel names.
DDImage_API Knob* ChannelSet_knob(Knob_Closure& f, std::string* selection, const char* name,
                                  const char* label = 0);
/// One channel by name, or "none".
DDImage_API Knob* Channel_knob(Knob_Closure& f, std::string* channel, const char* name,
                               const char* label = 0);

/// These act on the knob declared last.
DDImage_API void SetRange(Knob_Closure& f, double minimum, double maximum, bool enforced = false);
DDImage_API void SetFlags(Knob_Closure& f, Knob::FlagMask mask);
DDImage_API void ClearFlags(Knob_Closure& f, Knob::FlagMask mask);
DDImage_API void Tooltip(Knob_Closure& f, const char* text);

}  // namespace Image
}  // namespace DD

#endif
