// SPDX-License-Identifier: Apache-2.0
// How the viewer's pictures reach the screen: from the file's colour space through a display and
// a view of the colour configuration ($OCIO, else the image library's own), with an exposure
// and a gamma to look into what the display would clip.
#ifndef IOPHOST_DISPLAY_COLOUR_H
#define IOPHOST_DISPLAY_COLOUR_H

#include <OpenImageIO/color.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace iophost {

struct DisplayLook {
  std::string display, view;  // empty: the configuration's defaults
  float exposure = 0;         // stops, before the view
  float gamma = 1;            // after it
};

/// A look made for one colour space: applied to rows of a picture, on any thread.
class DisplayTransform {
 public:
  /// `rgb`: three floats a pixel, left as display values from 0 to 1 where the view keeps them.
  void apply(float* rgb, int pixels) const;

 private:
  friend class DisplayColour;
  float gain_ = 1, power_ = 1;
  OIIO::ColorProcessorHandle processor_;  // none: the samples as they are
};

class DisplayColour {
 public:
  DisplayColour();

  /// The displays and their views, the defaults and the configuration's name, for the page.
  nlohmann::ordered_json choices() const;

  /// The look with its display and view named (the defaults for those left empty). Throws
  /// ViewRequestError for a display or view the configuration lacks, an exposure that is no
  /// finite number or a gamma not above 0.
  DisplayLook resolved(const DisplayLook& look) const;

  /// `look` (resolved) for samples of the colour space `from`, as the image library names a
  /// file's. Throws RunError when the configuration cannot make the transform.
  DisplayTransform transform(const DisplayLook& look, const std::string& from) const;

 private:
  struct Display {
    std::string name;
    std::vector<std::string> views;
  };
  OIIO::ColorProcessorHandle processor(const DisplayLook& look, const std::string& from) const;
  std::string scene_space(const std::string& from) const;

  mutable OIIO::ColorConfig config_;  // its error is taken, and cleared, once told
  std::vector<Display> displays_;     // the configuration's, else sRGB's own
  bool own_display_ = false;          // the configuration has none: sRGB, Standard or Raw
};

}  // namespace iophost

#endif
