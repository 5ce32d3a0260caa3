// SPDX-License-Identifier: Apache-2.0
#include "view/display_colour.h"

#include <algorithm>
#include <cmath>

#include "process/errors.h"
#include "view/view_errors.h"

namespace iophost {

namespace {

// Reads the displays and views of a colour configuration once, then turns a look and a file's
// colour space into a transform for rows of float pixels. A look has to pass through resolved()
// before transform(): the first fills in empty names and rejects bad numbers, the second uses the
// names as they stand and divides by the gamma unchecked. The transform holds a gain, a colour
// processor and a power, which apply() runs in that order, in place.
const char* const kOwnDisplay = "sRGB";
const char* const kStandardView = "Standard";
const char* const kRawView = "Raw";

}  // namespace

DisplayColour::DisplayColour() {
  for (int i = 0; i < config_.getNumDisplays(); ++i) {
    const char* name = config_.getDisplayNameByIndex(i);
    if (!name) continue;
    Display display{name, {}};
    for (int v = 0; v < config_.getNumViews(name); ++v) {
      if (const char* view = config_.getViewNameByIndex(name, v)) display.views.push_back(view);
    }
    // A display without views is dropped, so that views.front() in resolved() has an element to
    // give; the fallback below ensures the same for displays_.front().
    if (!display.views.empty()) displays_.push_back(display);
  }
  // The image library's own configuration has colour spaces but no display: the screen is
  // taken as sRGB's, shown as it encodes (Standard) or as the samples are (Raw).
  if (displays_.empty()) {
    own_display_ = true;
    displays_.push_back(Display{kOwnDisplay, {kStandardView, kRawView}});
  }
}

nlohmann::ordered_json DisplayColour::choices() const {
  nlohmann::ordered_json displays = nlohmann::ordered_json::array();
  for (const Display& display : displays_) {
    displays.push_back({{"name", display.name}, {"views", display.views}});
  }
  const DisplayLook defaults = resolved(DisplayLook{});
  return {{"config", own_display_ ? "the image library's own" : config_.configname()},
          {"displays", displays},
          {"display", defaults.display},
          {"view", defaults.view}};
}

DisplayLook DisplayColour::resolved(const DisplayLook& look) const {
  DisplayLook chosen = look;
  const Display* display = nullptr;
  if (chosen.display.empty()) {
    const char* named = own_display_ ? nullptr : config_.getDefaultDisplayName();
    chosen.display = named && *named ? named : displays_.front().name;
  }
  for (const Display& each : displays_) {
    if (each.name == chosen.display) display = &each;
  }
  if (!display) throw ViewRequestError("the colour configuration has no display " + chosen.display);
  if (chosen.view.empty()) {
    const char* named = own_display_ ? nullptr : config_.getDefaultViewName(chosen.display);
    chosen.view = named && *named ? named : display->views.front();
  }
  bool known = false;
  for (const std::string& view : display->views) known = known || view == chosen.view;
  if (!known) {
    throw ViewRequestError("display " + chosen.display + " has no view " + chosen.view);
  }
  // NaN fails every comparison, so the size test alone would let it through. At 64 stops the gain
  // is 2^64, about 1.8e19, still within a float's range.
  if (!std::isfinite(chosen.exposure) || std::fabs(chosen.exposure) > 64) {
    throw ViewRequestError("exposure takes stops from -64 to 64");
  }
  if (!std::isfinite(chosen.gamma) || !(chosen.gamma > 0) || chosen.gamma > 64) {
    throw ViewRequestError("gamma takes a number above 0, at most 64");
  }
  return chosen;
}

// The configuration's name of a file's colour space: the image library calls scene-linear
// samples "Linear" whatever the configuration calls them.
std::string DisplayColour::scene_space(const std::string& from) const {
  for (const std::string& name : config_.getColorSpaceNames()) {
    if (name == from) return from;
  }
  // A name the configuration lacks falls back to this role, so its samples are converted as
  // scene-linear ones.
  const char* linear = config_.getColorSpaceNameByRole("scene_linear");
  return linear ? linear : "linear";
}

OIIO::ColorProcessorHandle DisplayColour::processor(const DisplayLook& look,
                                                    const std::string& from) const {
  const std::string space = scene_space(from);
  if (own_display_) {
    // A null processor makes apply() skip the conversion; the gain and the power still act on a
    // Raw picture.
    if (look.view == kRawView) return nullptr;
    return config_.createColorProcessor(space, kOwnDisplay);
  }
  OIIO::ColorProcessorHandle made = config_.createDisplayTransform(look.display, look.view, space);
  if (!made) {
    throw RunError("the colour configuration cannot show " + space + " on display " + look.display +
                   ", view " + look.view + ": " + config_.geterror());
  }
  return made;
}

DisplayTransform DisplayColour::transform(const DisplayLook& look, const std::string& from) const {
  DisplayTransform made;
  // Exposure 1 gives a gain of 2, exposure -1 one of 0.5. Gamma is inverted: 2 gives a power of
  // 0.5, which lifts a sample of 0.25 to 0.5.
  made.gain_ = std::exp2(look.exposure);
  made.power_ = 1 / look.gamma;
  made.processor_ = processor(look, from);
  return made;
}

void DisplayTransform::apply(float* rgb, int pixels) const {
  const size_t samples = 3 * static_cast<size_t>(pixels);
  if (gain_ != 1) {
    for (size_t i = 0; i < samples; ++i) rgb[i] *= gain_;
  }
  if (processor_) {
    const OIIO::stride_t pixel = 3 * static_cast<OIIO::stride_t>(sizeof(float));
    // The strides are in bytes: with 4-byte floats, 4 between channels, 12 between pixels.
    processor_->apply(rgb, pixels, 1, 3, pixel / 3, pixel, pixel * pixels);
  }
  if (power_ != 1) {
    // Zero and negative samples stay as they are: pow of a negative base with a fractional power
    // is NaN.
    for (size_t i = 0; i < samples; ++i) rgb[i] = rgb[i] > 0 ? std::pow(rgb[i], power_) : rgb[i];
  }
}

}  // namespace iophost
