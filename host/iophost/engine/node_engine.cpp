// SPDX-License-Identifier: Apache-2.0
#include "engine/node_engine.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>

#include "DDImage/HostChannels.h"
#include "frame_renderer.h"
#include "picture/picture_reader.h"
#include "process/console.h"
#include "process/errors.h"

namespace iophost {

// Call it only inside a catch handler: the bare `throw` raises the current exception again to sort
// it by type, and with none in flight it would end the program. It returns the failure, and the
// caller rethrows it.
std::exception_ptr node_failure(const std::string& class_name, const std::string& what) {
  const std::string failed = "node " + class_name + " failed while rendering " + what + ": ";
  try {
    throw;
  } catch (const std::bad_alloc&) {
    // std::bad_alloc and std::system_error derive from std::exception, so their handlers must stay
    // above the general one, which would otherwise blame the node for them.
    return failure_making(what);
  } catch (const RunError&) {
    return std::current_exception();
  } catch (const UsageError&) {
    // RunError and UsageError pass through as they are, keeping their own wording without the
    // "node failed" prefix.
    return std::current_exception();
  } catch (const std::system_error&) {
    return std::current_exception();  // a thread that would not start
  } catch (const std::exception& e) {
    return std::make_exception_ptr(RunError(failed + e.what()));
  } catch (...) {
    return std::make_exception_ptr(RunError(failed + "it threw an unknown exception"));
  }
}

void warn_of_a_misnamed_class(const HostNode& node) {
  const char* called = node.op().Class();
  // Class() may give null, from which a std::string must not be built; it is then shown as an
  // empty name.
  const std::string calls = called ? called : "";
  if (calls == node.class_name()) return;
  say_line("iophost: warning: node class " + node.class_name() + " calls its nodes '" + calls +
           "' (Class()): a host shows them by their class's name, and iophost's messages name "
           "them as Class() does");
}

namespace {

void disconnect(DD::Image::Iop& node) {
  // Clears both the picture (input 0) and the mask (input 1), so the node keeps no pointer to
  // operators that may be destroyed before it.
  node.set_input(nullptr);
  node.set_input(1, nullptr);
}

// Of `window`, what `made` (a node's info) covers.
DD::Image::IopInfo covered(const DD::Image::IopInfo& window, const DD::Image::IopInfo& made) {
  DD::Image::IopInfo asked = window;
  asked.x = std::max(window.x, made.x);
  // r and t are exclusive. A window of columns 0 to 100 and a node making 20 to 150 give 20 to
  // 100; a node making 120 to 150 gives x = 120 and r = 120, as the outer max keeps the width from
  // going negative.
  asked.r = std::max(asked.x, std::min(window.r, made.r));
  asked.y = std::max(window.y, made.y);
  asked.t = std::max(asked.y, std::min(window.t, made.t));
  asked.channels &= made.channels;
  // If columns, rows or channels are empty, all three are made empty, so that callers need test
  // only r > x.
  if (asked.x == asked.r || asked.y == asked.t || asked.channels.empty()) {
    asked.r = asked.x;
    asked.t = asked.y;
    asked.channels = DD::Image::ChannelSet();
  }
  return asked;
}

// Once a run: a node whose info is not its input's is drawn over the input's window and
// channels, black where it makes nothing, as iophost writes no other window or channels.
void warn_of_a_window_not_made(const char* class_name, const DD::Image::IopInfo& window,
                               const DD::Image::IopInfo& made) {
  static std::atomic<bool> told{false};
  // exchange() returns the old value, so just one caller gets past here, even with several
  // threads. Later calls stay silent, for another node too.
  if (told.exchange(true)) return;
  const bool empty = made.r <= made.x || made.t <= made.y || made.channels.empty();
  // The ends are printed as r - 1 and t - 1, the last column and row made: x = 0 and r = 1920 read
  // "columns 0 to 1919".
  say_line(std::string("iophost: warning: node ") + class_name +
           (empty
                ? " makes an empty picture (did its _validate call copy_info()?)"
                : " makes columns " + std::to_string(made.x) + " to " + std::to_string(made.r - 1) +
                      ", rows " + std::to_string(made.y) + " to " + std::to_string(made.t - 1) +
                      " of " + std::to_string(made.channels.size()) + " channels") +
           ", and IN has columns " + std::to_string(window.x) + " to " +
           std::to_string(window.r - 1) + ", rows " + std::to_string(window.y) + " to " +
           std::to_string(window.t - 1) + " of " + std::to_string(window.channels.size()) +
           ": OUT keeps IN's window and channels, black where the node makes nothing");
}

}  // namespace

// The input's info must be ready on entry, as the window is taken from it. The order is then
// fixed: connect the inputs, validate the node, read its info, and request what the two have in
// common.
NodeEvaluation::NodeEvaluation(DD::Image::Iop& node, DD::Image::Iop& input, DD::Image::Iop* mask,
                               const std::string& what)
    : node_(node), what_(what), rendering_(node.Class(), what), window_(input.info()) {
  node_.set_input(&input);
  node_.set_input(1, mask);
  try {
    node_.validate();
    asked_ = covered(window_, node_.info());
    if (!(node_.info() == window_)) warn_of_a_window_not_made(node_.Class(), window_, node_.info());
    // A node that covers nothing of the window is validated but asked for nothing.
    if (asked_.r > asked_.x) {
      node_.request(asked_.x, asked_.y, asked_.r, asked_.t, asked_.channels, 1);
    }
  } catch (...) {
    // A constructor that throws gets no destructor call, so the inputs are disconnected here.
    disconnect(node_);
    std::rethrow_exception(node_failure(node_.Class(), what_));
  }
}

NodeEvaluation::~NodeEvaluation() {
  disconnect(node_);
}

// Sized by the input's window, not by what the node covers, so OUT keeps IN's shape.
std::unique_ptr<PlanarImage> NodeEvaluation::output_planes() const {
  return std::unique_ptr<PlanarImage>(new PlanarImage(window_));
}

void NodeEvaluation::render(PlanarImage& output, RenderPool& pool, int y, int t,
                            const std::function<void(int)>& progress) {
  // Keeps to the rows the node covers: for y = 0 and t = 100 with rows 20 to 60 covered, only 20
  // to 60 are drawn. With 120 to 150 covered, bottom is 120 and top 100, and nothing is drawn.
  const int bottom = std::max(y, asked_.y), top = std::min(t, asked_.t);
  try {
    if (bottom < top && asked_.r > asked_.x) {
      render_rows(node_, output, asked_, pool, bottom, top, progress);
    }
    // Reports the whole strip, 100 rows in that example although 40 were drawn, so the caller's
    // progress reaches its end even when nothing was.
    if (progress) progress(t - y);
  } catch (...) {
    std::rethrow_exception(node_failure(node_.Class(), what_));
  }
}

namespace {

// An input with a picture's info and no samples: every row it gives is zeros.
class HeaderOnly : public DD::Image::Iop {
 public:
  explicit HeaderOnly(const DD::Image::IopInfo& info) : Iop(nullptr) {
    // The info is set here once, which is why _validate() has nothing to do.
    info_ = info;
    out_channels_ = info.channels;
  }
  const char* Class() const override { return "HeaderOnly"; }
  void _validate(bool) override {}
  void engine(int, int x, int r, const DD::Image::ChannelSet& channels,
              DD::Image::Row& out) override {
    // Chan_Black marks the end of the set, so the loop also handles an empty one. Each channel
    // asked for is written from x up to, but not including, r.
    for (DD::Image::Channel z = channels.first(); z != DD::Image::Chan_Black;
         z = channels.next(z)) {
      float* samples = out.writable(z);
      for (int c = x; c < r; ++c) samples[c] = 0.0f;
    }
  }
};

// The channels of the picture, joined to the registry's, as bind_channels() joins them.
DD::Image::ChannelSet channels_of(const PictureSpec& spec, const std::string& what) {
  DD::Image::ChannelSet channels;
  for (const std::string& name : spec.channelnames) {
    const DD::Image::Channel z = DD::Image::getChannel(name.c_str());
    // Chan_Black is no usable channel for a named one, so the picture is refused rather than left
    // with a channel missing.
    if (z == DD::Image::Chan_Black) {
      throw RunError("cannot read " + what + ": no channel left for '" + name + "'");
    }
    channels += z;
  }
  return channels;
}

}  // namespace

void validate_for(DD::Image::Iop& node, const PictureSpec& in, const PictureSpec* mask,
                  const std::string& what) {
  // Must come before channels_of(), which enters the names of the picture and then of the mask in
  // the registry.
  DD::Image::forgetChannels();
  HeaderOnly input(host_info(in, what, channels_of(in, what)));
  std::unique_ptr<HeaderOnly> mask_input;
  if (mask) mask_input.reset(new HeaderOnly(host_info(*mask, what, channels_of(*mask, what))));
  // The constructor does all the work, validation and request, and throws if the node fails. Being
  // declared last, the object is destroyed first and disconnects the node while both inputs still
  // exist.
  const NodeEvaluation evaluation(node, input, mask_input.get(), what);
}

}  // namespace iophost
