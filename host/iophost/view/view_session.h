// SPDX-License-Identifier: Apache-2.0
// What the viewer shows: one node with its knobs, IN (and the mask) decoded and kept while it is
// looked at, and OUT rendered at the knobs' current values. Every request of the viewer goes
// through here; the node and the pictures belong to whichever request holds the session's lock.
#ifndef IOPHOST_VIEW_SESSION_H
#define IOPHOST_VIEW_SESSION_H

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "animation/animation.h"
#include "command/command_line.h"
#include "host_node.h"
#include "picture/picture_part.h"
#include "render_pool.h"
#include "view/display_colour.h"
#include "view/display_picture.h"
#include "view/view_errors.h"

namespace iophost {

enum class Shown { kOut, kIn, kMask };

class ViewSession {
 public:
  /// The node of `cl` with its settings and animation, over IN's frames (those of --frames, those
  /// of a pattern found on disk, or one). Throws UsageError or RunError as render does.
  ViewSession(const CommandLine& cl, unsigned threads);
  ~ViewSession();

  /// The frames that may be shown, and the picture's geometry and channels at `frame`.
  nlohmann::ordered_json picture(long frame);

  /// The panel as `panel --json` describes it, with each knob's value at `frame` and whether it
  /// is enabled now.
  nlohmann::ordered_json panel(long frame);

  /// Stores each value as --set would, reporting each change to the node, in the order given;
  /// a keyed knob's value becomes its key at `frame`. All are checked before any is stored, and
  /// none is kept when the node or the host cannot render with them. Throws UsageError naming
  /// a bad knob or value.
  nlohmann::ordered_json set_knobs(const nlohmann::json& values, long frame);

  /// Sets (true) or removes (false) each knob's key at `frame`, as --key would have it; a key
  /// set takes the knob's value there, and a knob left with no key keeps that value. Throws
  /// UsageError for a knob an expression computes, or a key that is not there.
  nlohmann::ordered_json set_keys(const nlohmann::json& keys, long frame);

  /// The colour configuration's displays and views, and the look `choice` resolved.
  nlohmann::ordered_json colour_choices() const { return colour_.choices(); }
  DisplayLook resolved(const DisplayLook& look) const { return colour_.resolved(look); }

  /// IN's, OUT's or the mask's samples at `frame`, for display, as a PNG; the same picture asked
  /// for again, with no knob or key changed since, is the one made before. Throws RunError when
  /// reading or rendering fails.
  std::shared_ptr<const std::string> png(long frame, Shown which, const DisplayChoice& choice);

  /// Every channel's value in IN and OUT at a pixel, the picture's own coordinates.
  nlohmann::ordered_json pixel(long frame, long long x, long long y);

  /// The `iophost render` command line that gives what is shown.
  std::string command_line();

  /// How many changes of knobs and keys have been stored; `told` is called after each.
  unsigned long long changes() const { return changes_.load(); }
  void when_changed(std::function<void()> told) { told_of_change_ = std::move(told); }

  /// Throws ViewRequestError unless `frame` is one that may be shown.
  void check_frame(long frame) const;
  long first_frame() const { return frames_.front(); }

 private:
  struct Frame;
  struct Rendered;
  Frame& frame_read(long frame);
  PicturePart& out_rendered(long frame);
  nlohmann::ordered_json panel_now(long frame);  // under the lock
  DisplayPicture display_now(long frame, Shown which, const DisplayChoice& choice);
  const std::string* expression_of(const std::string& knob) const;
  bool keyed(const std::string& knob) const;
  void key_at(const std::string& knob, long frame, const std::string& value);
  bool unkey_at(const std::string& knob, long frame);
  nlohmann::ordered_json changed(const std::vector<std::pair<DD::Image::Knob*, std::string>>& edits,
                                 const AnimationScript& script_before, long frame);
  /// Throws what the node or the host says, validated at `frame` with its values now, when it
  /// cannot render them.
  void check_renders(long frame);
  /// The animated knobs at `frame`, IN read for its size when `read` and not kept already.
  void go_to(long frame, bool read);

  const CommandLine cl_;
  std::vector<long> frames_;
  std::mutex lock_;         // holds everything below
  AnimationScript script_;  // the command line's keys, as the page has set them since
  HostNode node_;
  std::unique_ptr<Animation> animation_;
  std::vector<std::string> defaults_;  // each knob's value as built, in panel order
  std::list<Frame> cache_;             // most recently shown first
  size_t most_cached_ = 1;
  int first_width_ = 0, first_height_ = 0;  // of the first frame's display window
  bool noted_parts_ = false;
  std::unique_ptr<Rendered> rendered_;
  std::list<std::pair<std::string, std::shared_ptr<const std::string>>> shown_;  // newest first
  RenderPool pool_;
  const DisplayColour colour_;
  unsigned long long generation_ = 0;           // knob changes stored, or put back
  std::atomic<unsigned long long> changes_{0};  // knob and key changes stored
  std::function<void()> told_of_change_;
};

}  // namespace iophost

#endif
