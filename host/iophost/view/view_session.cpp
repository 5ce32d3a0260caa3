// SPDX-License-Identifier: Apache-2.0
#include "view/view_session.h"

#include <algorithm>
#include <set>

#include "animation/knob_value.h"
#include "command/panel_report.h"
#include "engine/node_engine.h"
#include "picture/picture_libraries.h"
#include "process/console.h"
#include "process/errors.h"
#include "process/interruption.h"
#include "process/node_words.h"
#include "process/usable_memory.h"
#include "sequence/frame_sequence.h"
#include "sequence/frames_on_disk.h"

namespace iophost {

namespace {

// The frames kept decoded, which play shows again without reading them, take no more than this
// (six frames of 2K RGBA, as floats), nor more than a quarter of the memory: a viewer of a 2K
// sequence stays under 600 MB.
const double kMostDecodedBytes = 320.0 * 1024 * 1024;
// Pictures kept as sent, for a page that asks again with nothing changed.
const size_t kMostShownKept = 8;

// A viewer's frame slider has a place for every frame.
const long kMostFrames = 100000;

// Rows rendered between two looks at whether the knobs changed.
const int kBandRows = 128;

// The frames shown: those of --frames, a pattern's on disk, a still's keys' span, or one.
std::vector<long> frames_viewed(const CommandLine& cl) {
  const std::string& in = cl.operands[1];
  std::vector<long> frames;
  // The first source that applies wins: --frames, then the files of a pattern, then the span of
  // the keys, then the one frame of the command line. --frame rules out the second and third.
  if (!cl.frames.empty()) {
    // Counted before the list is walked, so an enormous range is refused without first being built
    // in memory.
    if (cl.frames.count() > kMostFrames) {
      throw UsageError("--frames lists " + std::to_string(cl.frames.count()) +
                       " frames; a viewer shows at most " + std::to_string(kMostFrames));
    }
    long frame = 0;
    for (FrameList::Cursor cursor(cl.frames); cursor.next(frame);) frames.push_back(frame);
  } else if (has_frame_pattern(in) && !cl.frame_given) {
    frames = frames_on_disk(in);
    if (frames.empty()) {
      throw RunError("cannot read " + in +
                     ": no file of the sequence is there (--frames LIST or --frame N names the " +
                     "frames to show)");
    }
  } else if (!cl.animation.keys.empty() && !cl.frame_given) {
    long lowest = cl.animation.keys.front().frame, highest = lowest;
    for (const TypedKey& key : cl.animation.keys) {
      lowest = std::min(lowest, key.frame);
      highest = std::max(highest, key.frame);
    }
    // The span counts both ends: keys at 1 and 100000 differ by 99999 and give exactly the 100000
    // frames allowed, while 1 and 100001 are refused.
    if (highest - lowest >= kMostFrames) {
      throw UsageError("the keys span more than " + std::to_string(kMostFrames) +
                       " frames; --frames LIST names those to show");
    }
    // Every frame between the outermost keys is shown, not the keyed ones alone: keys at 10 and 14
    // give 10, 11, 12, 13 and 14.
    for (long frame = lowest; frame <= highest; ++frame) frames.push_back(frame);
  } else {
    frames.push_back(cl.frame);
  }
  // The rest of the session counts on this order: check_frame searches by halves, and go_to takes
  // the front and back as the first and last frame.
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  return frames;
}

// The knob's kind decides the JSON type the page receives: names as a string, a switch as true or
// false, a colour as an array of four. An INT goes through long long so that it is written 3 and
// not 3.0.
nlohmann::ordered_json value_json(const DD::Image::Knob& knob) {
  switch (knob.kind()) {
    case DD::Image::Knob::CHANNELS:
    case DD::Image::Knob::CHANNEL:
      return knob.text();
    case DD::Image::Knob::BOOL:
      return knob.value() != 0;
    case DD::Image::Knob::INT:
      return static_cast<long long>(knob.value());
    case DD::Image::Knob::FLOAT:
      return knob.value();
    case DD::Image::Knob::COLOR:
      return {knob.value(0), knob.value(1), knob.value(2), knob.value(3)};
  }
  return nullptr;
}

// OUT's name in the command line given to copy: IN's, marked with the node's class, and with a
// frame pattern when a still IN makes several frames.
std::string output_beside(const std::string& in, const std::string& class_name, bool several) {
  // For the class "Grade", "/a/shot.####.exr" becomes "/a/shot_grade.####.exr". A still
  // "plate.exr" shown over several frames becomes "plate_grade.####.exr", the pattern going in
  // before the extension.
  const size_t slash = in.find_last_of('/');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  // The search starts one past the name's first character, so dots in directories are passed over
  // and the leading dot of a hidden file is not taken for the start of its extension. A name
  // without a dot gets the mark at its end.
  size_t dot = in.find('.', name + 1);
  if (dot == std::string::npos) dot = in.size();
  std::string mark = class_name;
  for (char& c : mark) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string rest = in.substr(dot);
  if (several && !has_frame_pattern(in)) {
    const size_t extension = rest.find_last_of('.');
    rest.insert(extension == std::string::npos ? rest.size() : extension, ".####");
  }
  return in.substr(0, dot) + "_" + mark + rest;
}

// A value posted for a knob as the text --set would take: throws UsageError naming the knob when
// the value is of no kind the knob takes.
std::string setting_from_json(const DD::Image::Knob& knob, const nlohmann::json& value) {
  const std::string name = knob.name();
  auto number = [&](const nlohmann::json& v) {
    if (!v.is_number()) {
      throw UsageError("knob " + name + ": value " + v.dump() + " is not a number");
    }
    return v.dump();  // the shortest text that reads back as the same number
  };
  switch (knob.kind()) {
    case DD::Image::Knob::CHANNELS:
    case DD::Image::Knob::CHANNEL:
      if (!value.is_string()) {
        throw UsageError("knob " + name + ": value " + value.dump() + " is not channel names");
      }
      if (value.get<std::string>().empty()) {
        throw UsageError("knob " + name + ": value '' names no channel");
      }
      return value.get<std::string>();
    case DD::Image::Knob::BOOL:
      // Anything but true or false goes on to the general rule at the end, which takes a string as
      // typed or a number.
      if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
      break;
    case DD::Image::Knob::COLOR:
      if (value.is_array()) {
        if (value.size() != 4) {
          throw UsageError("knob " + name + ": value " + value.dump() +
                           " is not one number or four");
        }
        // The four components are joined by commas: [1, 0.5, 0, 1] gives "1,0.5,0,1". `number`
        // throws for a component that is not a number.
        std::string text;
        for (const auto& component : value) text += (text.empty() ? "" : ",") + number(component);
        return text;
      }
      break;
    default:
      break;
  }
  // The text is not checked here: set_knobs passes it to parse_knob_value, except for knobs that
  // hold text, before anything is stored.
  if (value.is_string()) return value.get<std::string>();  // as typed after --set KNOB=
  return number(value);
}

}  // namespace

// One entry of cache_, the pictures of a frame as decoded. A reference to it from frame_read holds
// until a later read of another frame drops the entry.
struct ViewSession::Frame {
  long frame;
  std::unique_ptr<PicturePart> in;
  std::shared_ptr<PicturePart> mask;  // null without --mask
};

// The last OUT made. It can be shown again only if its frame and generation are those wanted and
// `complete` is set; `channels` records the numbering its planes were made with, which may have
// changed since.
struct ViewSession::Rendered {
  long frame;
  unsigned long long generation;
  std::unique_ptr<PlanarImage> image;
  std::vector<DD::Image::Channel> channels;  // the numbers of image's channels, in file order
  bool complete = false;
};

ViewSession::ViewSession(const CommandLine& cl, unsigned threads)
    : cl_(cl),
      frames_(frames_viewed(cl)),
      script_(cl.animation),
      node_(cl.operands[0]),
      pool_(threads) {
  warn_of_a_misnamed_class(node_);
  tell_node_words_as_its_own(node_.op().Class());
  // The command line to copy is told against the class's defaults, before any --set.
  const DD::Image::Knob_Closure& panel = *node_.op().panel();
  for (size_t i = 0; i < panel.size(); ++i) defaults_.push_back(setting_text(*panel.at(i)));
  apply_settings(node_, cl.sets);
  animation_ = std::make_unique<Animation>(node_, script_);
  // IN and the mask are kept decoded for as many frames as a share of the memory holds.
  Frame& first = frame_read(frames_.front());
  // go_to falls back on this size for a frame that is not decoded.
  first_width_ = first.in->spec.full_width;
  first_height_ = first.in->spec.full_height;
  const double bytes = part_bytes(first.in->spec) * (first.mask ? 2 : 1);
  const double budget = std::min(0.25 * usable_memory(), kMostDecodedBytes);
  // With a budget of 320 MB, frames of 50 MB give 6.4, so 6 are kept; a mask doubles the estimate
  // and leaves 3. At least one is kept even when a single frame is over the budget, and 64 at
  // most.
  most_cached_ = static_cast<size_t>(std::clamp(budget / std::max(bytes, 1.0), 1.0, 64.0));
}

ViewSession::~ViewSession() = default;

void ViewSession::check_frame(long frame) const {
  if (!std::binary_search(frames_.begin(), frames_.end(), frame)) {
    throw ViewRequestError("frame " + std::to_string(frame) + " is not among the frames shown, " +
                           frame_list_text(frames_));
  }
}

ViewSession::Frame& ViewSession::frame_read(long frame) {
  check_frame(frame);
  for (auto at = cache_.begin(); at != cache_.end(); ++at) {
    if (at->frame == frame) {
      // The list runs from the latest used to the oldest. splice moves the entry without copying
      // it, so references to it stay good.
      cache_.splice(cache_.begin(), cache_, at);
      return cache_.front();
    }
  }
  Frame read{frame, nullptr, nullptr};
  const std::unique_ptr<PictureReader> reader = open_picture(frame_path(cl_.operands[1], frame));
  if (reader->parts().size() > 1 && !noted_parts_) {
    say_line("iophost: note: " + frame_path(cl_.operands[1], frame) + " has " +
             std::to_string(reader->parts().size()) + " parts; the viewer shows the first");
    noted_parts_ = true;
  }
  // IN and the mask are both read before anything is dropped from the cache, so a file that fails
  // to open or decode leaves the kept frames as they were.
  read.in = std::make_unique<PicturePart>(reader->read_part(0));
  if (!cl_.mask.empty()) read.mask = read_first_part(frame_path(cl_.mask, frame));
  while (cache_.size() >= most_cached_) cache_.pop_back();
  // A render whose frame has just left the cache is let go with it. The frame now being read is
  // excepted, as it is about to be put in the cache.
  if (rendered_ && rendered_->frame != frame &&
      std::none_of(cache_.begin(), cache_.end(),
                   [&](const Frame& f) { return f.frame == rendered_->frame; })) {
    rendered_.reset();
  }
  cache_.push_front(std::move(read));
  return cache_.front();
}

// Puts the node's animated knobs at `frame`, with the frame range and picture size that
// expressions may use. `read` says whether IN may be opened for its size; without it only a frame
// already decoded gives its own.
void ViewSession::go_to(long frame, bool read) {
  ExpressionScene scene;
  scene.first_frame = static_cast<double>(frames_.front());
  scene.last_frame = static_cast<double>(frames_.back());
  // --frame-range sets the first and last frame expressions see, in place of those of the frames
  // shown.
  if (!cl_.frame_range.empty()) {
    long first = 0, last = 0;
    cl_.frame_range.bounds(first, last);
    scene.first_frame = static_cast<double>(first);
    scene.last_frame = static_cast<double>(last);
  }
  // A panel is shown at a frame whose IN cannot be read as at any other, IN's size the first's.
  const PictureSpec* spec = nullptr;
  // Looked up directly and not through frame_read, which would open the file on a miss and throw
  // if it could not be read.
  for (const Frame& cached : cache_) {
    if (cached.frame == frame) spec = &cached.in->spec;
  }
  if (!spec && read) spec = &frame_read(frame).in->spec;
  scene.width = spec ? spec->full_width : first_width_;
  scene.height = spec ? spec->full_height : first_height_;
  animation_->go_to_frame(frame, scene);
}

// Leaves OUT for `frame` in rendered_ and returns the IN it was made from, which names its
// channels. The caller holds lock_, and must finish with both before another frame is asked for.
PicturePart& ViewSession::out_rendered(long frame) {
  Frame& shown = frame_read(frame);
  PicturePart& in = *shown.in;
  // Binding comes first because the numbers in.channels gets may differ from those the kept render
  // was made with. Its planes are then renumbered to match, with no need to render again.
  bind_channels(in);
  if (shown.mask) bind_channels(*shown.mask, false);
  if (rendered_ && rendered_->frame == frame && rendered_->complete &&
      rendered_->generation == generation_) {
    if (rendered_->channels != in.channels) {
      rendered_->image->renumber(rendered_->channels, in.channels);
      rendered_->channels = in.channels;
    }
    return in;
  }
  // The knobs must stand at this frame's values before the evaluation is built and run.
  go_to(frame, true);
  const DD::Image::IopInfo& info = in.image->info();
  const std::string what = "frame " + std::to_string(frame) + " in the viewer";
  const WorkInProgress in_progress(what, 0);
  NodeEvaluation evaluation(node_.op(), *in.image, shown.mask ? shown.mask->image.get() : nullptr,
                            what);
  // The last render's planes are used again when they are of the same size: rendered over, they
  // need no new pages. A node that makes less than the window leaves the rest black.
  if (!rendered_ || rendered_->image->info().x != info.x || rendered_->image->info().y != info.y ||
      rendered_->image->info().r != info.r || rendered_->image->info().t != info.t ||
      rendered_->image->info().channels != info.channels || !evaluation.covers_its_window()) {
    // The old planes are freed before the new ones are made, so the two are not held in memory
    // together.
    rendered_.reset();
    rendered_ = std::make_unique<Rendered>();
    rendered_->image = std::make_unique<PlanarImage>(info);
  } else if (rendered_->channels != in.channels) {
    rendered_->image->renumber(rendered_->channels, in.channels);
  }
  rendered_->frame = frame;
  rendered_->generation = generation_;
  rendered_->channels = in.channels;
  // Cleared until the last band is done: if the node throws halfway, the frame and generation
  // already match, and this flag alone keeps the half-made picture from being shown as finished.
  rendered_->complete = false;
  PlanarImage& target = *rendered_->image;
  // Rows 0 to 300 are rendered as 0-128, 128-256 and 256-300; min keeps the last band inside the
  // window.
  for (int y = info.y; y < info.t; y += kBandRows) {
    evaluation.render(target, pool_, y, std::min(info.t, y + kBandRows));
  }
  rendered_->complete = true;
  return in;
}

nlohmann::ordered_json ViewSession::picture(long frame) {
  std::lock_guard<std::mutex> hold(lock_);
  const PictureSpec& spec = frame_read(frame).in->spec;
  nlohmann::ordered_json info;
  info["frames"] = frames_;
  info["frame"] = frame;
  info["width"] = spec.full_width;
  info["height"] = spec.full_height;
  info["data_window"] = {
      {"x", spec.x}, {"y", spec.y}, {"width", spec.width}, {"height", spec.height}};
  info["channels"] = spec.channelnames;
  // The same frame was read just above, so this finds it in the cache and `spec` stays valid.
  const std::shared_ptr<PicturePart>& mask = frame_read(frame).mask;
  info["mask_channels"] =
      mask ? nlohmann::ordered_json(mask->spec.channelnames) : nlohmann::ordered_json();
  info["display_window"] = {{"x", spec.full_x},
                            {"y", spec.full_y},
                            {"width", spec.full_width},
                            {"height", spec.full_height}};
  const float aspect = spec.pixel_aspect;
  // A NaN fails both comparisons, so it is told as 1 as well.
  info["pixel_aspect"] = aspect > 0.01f && aspect < 100 ? aspect : 1.0f;  // a file's nonsense: 1
  info["mask_data_window"] = mask ? nlohmann::ordered_json{{"x", mask->spec.x},
                                                           {"y", mask->spec.y},
                                                           {"width", mask->spec.width},
                                                           {"height", mask->spec.height}}
                                  : nlohmann::ordered_json();
  info["colour_space"] = spec.colour_space.empty() ? "Linear" : spec.colour_space;
  int rate[2] = {spec.frames_per_second[0], spec.frames_per_second[1]};
  // The division is of whole numbers and only bounds the rate: 24000/1001 counts as 23 and is
  // kept, then told as about 23.976. The signs are tested first, which also keeps a zero from
  // being divided by.
  if (rate[0] <= 0 || rate[1] <= 0 || rate[0] / rate[1] > 1000) {  // film's, unless it says
    rate[0] = 24;
    rate[1] = 1;
  }
  info["fps"] = static_cast<double>(rate[0]) / rate[1];
  info["animated"] = !script_.keys.empty() || !script_.expressions.empty();
  return info;
}

// Only takes the lock. changed() holds it already and calls panel_now itself, since locking a
// std::mutex twice on one thread is not allowed.
nlohmann::ordered_json ViewSession::panel(long frame) {
  std::lock_guard<std::mutex> hold(lock_);
  return panel_now(frame);
}

nlohmann::ordered_json ViewSession::panel_now(long frame) {
  // IN is not read for this, so the panel can be shown at a frame whose file is missing or broken.
  go_to(frame, false);
  nlohmann::ordered_json knobs = nlohmann::ordered_json::parse(panel_json(*node_.op().panel()));
  const DD::Image::Knob_Closure& panel = *node_.op().panel();
  // Knobs, their JSON and defaults_ are matched by position, so all three must follow the panel's
  // order.
  for (size_t i = 0; i < panel.size() && i < knobs.size(); ++i) {
    const DD::Image::Knob& knob = *panel.at(i);
    const std::string name = knob.name();
    std::vector<long> keys;
    for (const TypedKey& key : script_.keys) {
      if (key.knob == name) keys.push_back(key.frame);
    }
    std::sort(keys.begin(), keys.end());
    knobs[i]["default"] = defaults_[i];
    knobs[i]["value"] = value_json(knob);
    // Keys are looked at before an expression; null tells the page that the knob is neither keyed
    // nor computed.
    knobs[i]["animated"] = !keys.empty()         ? nlohmann::ordered_json("key")
                           : expression_of(name) ? nlohmann::ordered_json("expression")
                                                 : nlohmann::ordered_json();
    knobs[i]["keys"] = keys;
  }
  return knobs;
}

// The pointer is into script_, so it is good only until the expressions there change.
const std::string* ViewSession::expression_of(const std::string& knob) const {
  for (const auto& expression : script_.expressions) {
    if (expression.first == knob) return &expression.second;
  }
  return nullptr;
}

bool ViewSession::keyed(const std::string& knob) const {
  return std::any_of(script_.keys.begin(), script_.keys.end(),
                     [&](const TypedKey& key) { return key.knob == knob; });
}

void ViewSession::key_at(const std::string& knob, long frame, const std::string& value) {
  // Any key already there goes first, so that a knob has one key at a frame and setting it again
  // replaces the value.
  unkey_at(knob, frame);
  script_.keys.push_back(TypedKey{knob, frame, value});
}

bool ViewSession::unkey_at(const std::string& knob, long frame) {
  const size_t had = script_.keys.size();
  script_.keys.erase(
      std::remove_if(script_.keys.begin(), script_.keys.end(),
                     [&](const TypedKey& key) { return key.knob == knob && key.frame == frame; }),
      script_.keys.end());
  return script_.keys.size() != had;
}

// Works in two passes: every name and value is checked and sorted into keys or edits, and only
// then is script_ changed. One bad value among several therefore leaves the node and the keys
// untouched.
nlohmann::ordered_json ViewSession::set_knobs(const nlohmann::json& values, long frame) {
  if (!values.is_object()) throw UsageError("the knobs' values are not a JSON object");
  std::lock_guard<std::mutex> hold(lock_);
  // Brings the node to the request's frame first, so the values that changed() records, to put
  // back on a refusal, are those of this frame.
  go_to(frame, false);
  // A keyed knob's value is its key at this frame, set or moved; another's is stored.
  std::vector<std::pair<DD::Image::Knob*, std::string>> edits, keys;
  for (const auto& [name, value] : values.items()) {
    DD::Image::Knob& knob = knob_named(node_, name);
    if (const std::string* expression = expression_of(name)) {
      throw UsageError("knob " + name + " is computed by --expr " + *expression);
    }
    const std::string text = setting_from_json(knob, value);
    if (!is_text(knob)) parse_knob_value(knob, text);  // every value checked before any is stored
    (keyed(name) ? keys : edits).emplace_back(&knob, text);
  }
  // Taken before the first key is written, for changed() to go back to. The keys need no place in
  // `edits`: they reach the node through the Animation that changed() builds from script_.
  const AnimationScript script_before = script_;
  for (const auto& [knob, text] : keys) key_at(knob->name(), frame, text);
  return changed(edits, script_before, frame);
}

nlohmann::ordered_json ViewSession::set_keys(const nlohmann::json& keys, long frame) {
  if (!keys.is_object()) throw UsageError("the keys are not a JSON object");
  std::lock_guard<std::mutex> hold(lock_);
  go_to(frame, false);
  const AnimationScript script_before = script_;
  // A knob whose last key goes keeps the value it had at this frame.
  std::vector<std::pair<DD::Image::Knob*, std::string>> kept;
  for (const auto& [name, wanted] : keys.items()) {
    DD::Image::Knob& knob = knob_named(node_, name);
    if (!wanted.is_boolean()) {
      throw UsageError("knob " + name + ": a key is set with true and removed with false");
    }
    if (const std::string* expression = expression_of(name)) {
      throw UsageError("knob " + name + " is computed by --expr " + *expression);
    }
    if (wanted.get<bool>()) {
      // The new key holds the value the knob has at this frame, which go_to above has just put
      // there, so adding it does not alter the picture at the frame itself.
      key_at(name, frame, setting_text(knob));
      continue;
    }
    if (!unkey_at(name, frame)) {
      script_ = script_before;
      throw UsageError("knob " + name + " has no key at frame " + std::to_string(frame));
    }
    // With its last key gone nothing drives the knob any more, so its present value is handed on
    // as an ordinary edit. While other keys remain they go on giving the value.
    if (!keyed(name)) kept.emplace_back(&knob, setting_text(knob));
  }
  return changed(kept, script_before, frame);
}

// Stores `edits` and the keys now in script_, which was `script_before`; puts both back and
// throws UsageError when the node or the host cannot render with them at `frame`.
nlohmann::ordered_json ViewSession::changed(
    const std::vector<std::pair<DD::Image::Knob*, std::string>>& edits,
    const AnimationScript& script_before, long frame) {
  std::vector<std::pair<DD::Image::Knob*, std::string>> before;
  // Every old value is read before the first edit, since storing one knob may make the node alter
  // another.
  for (const auto& edit : edits) before.emplace_back(edit.first, setting_text(*edit.first));
  ++generation_;  // first: a node that throws while told of a change may still have taken it
  try {
    for (const auto& [knob, text] : edits) apply_setting(node_, *knob, text);
    animation_ = std::make_unique<Animation>(node_, script_);
    // A value the node or the host cannot render with (a channel the mask lacks) is not kept.
    check_renders(frame);
  } catch (const std::exception& refused) {
    const std::string why = refused.what();
    script_ = script_before;
    animation_ = std::make_unique<Animation>(node_, script_);
    // Undone in reverse, the last edit first, so each knob is put back with the earlier ones still
    // as they were when it was changed.
    for (auto at = before.rbegin(); at != before.rend(); ++at) {
      apply_setting(node_, *at->first, at->second);
    }
    // Counted once more, so that neither a render nor a kept picture bearing an earlier number is
    // taken for the restored state.
    ++generation_;
    go_to(frame, false);
    // These two pass unchanged and are told as 400 by answering(). Any other exception is wrapped
    // in a UsageError, so a refused change is told as the request's fault and not as the server's.
    if (dynamic_cast<const UsageError*>(&refused) || dynamic_cast<const NodeError*>(&refused))
      throw;
    throw UsageError("the change is refused: " + why);
  }
  // The count goes up before the callback wakes the waiting requests, which compare it with the
  // one they hold. The callback runs with lock_ held, so it must not call a method here that takes
  // the lock.
  ++changes_;
  if (told_of_change_) told_of_change_();
  return panel_now(frame);  // as this change left it, whatever comes next
}

// Called by changed() once the new values are in place; what validate_for throws makes it undo
// them. Only the specs of IN and the mask are handed over, and no picture is rendered.
void ViewSession::check_renders(long frame) {
  go_to(frame, false);
  Frame* shown = nullptr;
  try {
    shown = &frame_read(frame);
  } catch (const std::exception&) {
    return;  // a frame that cannot be read fails its own pictures, whatever the knobs
  }
  validate_for(node_.op(), shown->in->spec, shown->mask ? &shown->mask->spec : nullptr,
               "frame " + std::to_string(frame) + " in the viewer");
}

std::shared_ptr<const std::string> ViewSession::png(long frame, Shown which,
                                                    const DisplayChoice& choice) {
  // Held through rendering and encoding, so requests for pictures, pixels and changes take turns
  // with the one node.
  std::lock_guard<std::mutex> hold(lock_);
  // What is shown depends on these alone while no knob or key changes.
  const std::string key = std::to_string(frame) + " " + std::to_string(static_cast<int>(which)) +
                          " " + std::to_string(choice.scale) + " " + choice.channel + " " +
                          choice.look.display + " " + choice.look.view + " " +
                          std::to_string(choice.look.exposure) + " " +
                          std::to_string(choice.look.gamma) + " " + std::to_string(generation_);
  // generation_ is part of the key, so after a change no older picture matches; those left over
  // drop off the end as new ones come in.
  for (auto at = shown_.begin(); at != shown_.end(); ++at) {
    if (at->first != key) continue;
    shown_.splice(shown_.begin(), shown_, at);
    return shown_.front().second;
  }
  auto made = std::make_shared<const std::string>(png_of(display_now(frame, which, choice)));
  shown_.emplace_front(key, made);
  // The least recently used goes. An answer still copying its bytes holds its own shared_ptr, so
  // they last until it is done.
  if (shown_.size() > kMostShownKept) shown_.pop_back();
  return made;
}

// The caller holds lock_. IN and the mask are shown straight from the decoded frame; only OUT
// makes the node render.
DisplayPicture ViewSession::display_now(long frame, Shown which, const DisplayChoice& choice) {
  if (which == Shown::kMask) {
    Frame& shown = frame_read(frame);
    if (!shown.mask) throw ViewRequestError("the viewer has no mask: give --mask FILE");
    bind_channels(*shown.mask, false);
    return display_picture(*shown.mask, *shown.mask->image, choice, pool_, colour_);
  }
  if (which == Shown::kIn) {
    Frame& shown = frame_read(frame);
    bind_channels(*shown.in);
    return display_picture(*shown.in, *shown.in->image, choice, pool_, colour_);
  }
  // Must come before rendered_ is used, as it may replace it. IN supplies the channel names and
  // the spec, rendered_ the pixels.
  PicturePart& in = out_rendered(frame);
  return display_picture(in, *rendered_->image, choice, pool_, colour_);
}

nlohmann::ordered_json ViewSession::pixel(long frame, long long x, long long y) {
  std::lock_guard<std::mutex> hold(lock_);
  // OUT is brought up to date first, so both values belong to the same frame and the same knobs.
  PicturePart& in = out_rendered(frame);
  const PictureSpec& spec = in.spec;
  nlohmann::ordered_json answer;
  answer["frame"] = frame;
  answer["x"] = x;
  answer["y"] = y;
  // Tested against the data window, the area the file has pixels for. A point outside is no error:
  // it is answered with inside false and 0 for each channel.
  const bool inside =
      x >= spec.x && x < spec.x + spec.width && y >= spec.y && y < spec.y + spec.height;
  answer["inside"] = inside;
  nlohmann::ordered_json in_values = nlohmann::ordered_json::object();
  nlohmann::ordered_json out_values = nlohmann::ordered_json::object();
  // Columns count from the display window's left edge: with full_x at -10, x = 5 is column 15. For
  // a point outside, column and row are worked out but not used.
  const int column = static_cast<int>(x - spec.full_x);
  const int row = static_cast<int>(host_row(spec, y));
  for (size_t c = 0; c < in.channels.size(); ++c) {
    const std::string& name = spec.channelnames[c];
    // Channel c of the picture goes by name c of the spec. A null row, whether outside or for a
    // channel not there, is told as 0.
    const float* read = inside ? in.image->row(in.channels[c], row) : nullptr;
    const float* made = inside ? rendered_->image->row(in.channels[c], row) : nullptr;
    in_values[name] = read ? read[column] : 0.0f;
    out_values[name] = made ? made[column] : 0.0f;
  }
  answer["in"] = in_values;
  answer["out"] = out_values;
  return answer;
}

std::string ViewSession::command_line() {
  std::lock_guard<std::mutex> hold(lock_);
  std::string line = "iophost";
  for (const std::string& plugin : cl_.plugins) line += " --plugin " + shell_quoted(plugin);
  const std::string& in = cl_.operands[1];
  line += " render " + shell_quoted(cl_.operands[0]) + " " + shell_quoted(in) + " " +
          shell_quoted(output_beside(in, cl_.operands[0], frames_.size() > 1));
  // Knobs with keys or an expression get no --set, as their value at the moment is only that of
  // the current frame; the options written further down carry them.
  std::set<std::string> animated;
  for (const TypedKey& key : script_.keys) animated.insert(key.knob);
  for (const auto& expression : script_.expressions) animated.insert(expression.first);
  const DD::Image::Knob_Closure& panel = *node_.op().panel();
  for (size_t i = 0; i < panel.size(); ++i) {
    const DD::Image::Knob& knob = *panel.at(i);
    if (animated.count(knob.name())) continue;
    const std::string value = setting_text(knob);
    // Compared as text with the class's default, so the line holds a --set for what differs and
    // stays short.
    if (value != defaults_[i])
      line += " --set " + shell_quoted(std::string(knob.name()) + "=" + value);
  }
  // Each knob's keys together, in the order the knobs were first keyed, and by frame.
  std::vector<std::string> keyed_knobs;
  for (const TypedKey& key : script_.keys) {
    if (std::find(keyed_knobs.begin(), keyed_knobs.end(), key.knob) == keyed_knobs.end()) {
      keyed_knobs.push_back(key.knob);
    }
  }
  std::vector<TypedKey> keys = script_.keys;
  const auto place = [&](const TypedKey& key) {
    return std::find(keyed_knobs.begin(), keyed_knobs.end(), key.knob) - keyed_knobs.begin();
  };
  // Keys entered as gain@10, size@1, gain@5 come out as gain@5, gain@10, size@1: gain was keyed
  // first, and within a knob the frames rise.
  std::stable_sort(keys.begin(), keys.end(), [&](const TypedKey& a, const TypedKey& b) {
    return place(a) != place(b) ? place(a) < place(b) : a.frame < b.frame;
  });
  for (const TypedKey& key : keys) {
    // A key is written as KNOB@FRAME=VALUE, so gain with the value 2 at frame 5 gives gain@5=2.
    line += " --key " + shell_quoted(key.knob + "@" + std::to_string(key.frame) + "=" + key.value);
  }
  for (const auto& [knob, shape] : script_.interpolations) {
    line += " --interp " + shell_quoted(knob + "=" +
                                        (shape == Interpolation::kSmooth ? "smooth"
                                         : shape == Interpolation::kStep ? "step"
                                                                         : "linear"));
  }
  for (const auto& [knob, expression] : script_.expressions) {
    line += " --expr " + shell_quoted(knob + "=" + expression);
  }
  if (!cl_.mask.empty()) line += " --mask " + shell_quoted(cl_.mask);
  // A still shown over several frames has them from its keys, so they must be spelled out. For a
  // pattern without --frames nothing is written, as its frames come from the files on disk.
  if (!cl_.frames.empty() || (!has_frame_pattern(in) && frames_.size() > 1)) {
    line += " --frames " + frame_list_text(frames_);
  } else if (cl_.frame_given) {
    line += " --frame " + std::to_string(cl_.frame);
  }
  if (!cl_.frame_range.empty()) {
    long first = 0, last = 0;
    cl_.frame_range.bounds(first, last);
    line += " --frame-range " + std::to_string(first) + "-" + std::to_string(last);
  }
  return line;
}

}  // namespace iophost
