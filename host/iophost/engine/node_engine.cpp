// SPDX-License-Identifier: Apache-2.0
#include "engine/node_engine.h"

#include <new>
#include <system_error>

#include "DDImage/HostChannels.h"
#include "frame_renderer.h"
#include "picture/picture_reader.h"
#include "process/console.h"
#include "process/errors.h"

namespace iophost {

std::exception_ptr node_failure(const std::string& class_name, const std::string& what) {
  const std::string failed = "node " + class_name + " failed while rendering " + what + ": ";
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return failure_making(what);
  } catch (const RunError&) {
    return std::current_exception();
  } catch (const UsageError&) {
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
  const std::string calls = called ? called : "";
  if (calls == node.class_name()) return;
  say_line("iophost: warning: node class " + node.class_name() + " calls its nodes '" + calls +
           "' (Class()): a host shows them by their class's name, and iophost's messages name "
           "them as Class() does");
}

namespace {

void disconnect(DD::Image::Iop& node) {
  node.set_input(nullptr);
  node.set_input(1, nullptr);
}

}  // namespace

NodeEvaluation::NodeEvaluation(DD::Image::Iop& node, DD::Image::Iop& input, DD::Image::Iop* mask,
                               const std::string& what)
    : node_(node), what_(what), rendering_(node.Class(), what), window_(input.info()) {
  node_.set_input(&input);
  node_.set_input(1, mask);
  try {
    node_.validate();
    node_.request(window_.x, window_.y, window_.r, window_.t, window_.channels, 1);
  } catch (...) {
    disconnect(node_);
    std::rethrow_exception(node_failure(node_.Class(), what_));
  }
}

NodeEvaluation::~NodeEvaluation() {
  disconnect(node_);
}

std::unique_ptr<PlanarImage> NodeEvaluation::output_planes() const {
  return std::unique_ptr<PlanarImage>(new PlanarImage(window_));
}

void NodeEvaluation::render(PlanarImage& output, RenderPool& pool, int y, int t,
                            const std::function<void(int)>& progress) {
  try {
    render_rows(node_, output, pool, y, t, progress);
  } catch (...) {
    std::rethrow_exception(node_failure(node_.Class(), what_));
  }
}

namespace {

// An input with a picture's info and no samples: every row it gives is zeros.
class HeaderOnly : public DD::Image::Iop {
 public:
  explicit HeaderOnly(const DD::Image::IopInfo& info) : Iop(nullptr) {
    info_ = info;
    out_channels_ = info.channels;
  }
  const char* Class() const override { return "HeaderOnly"; }
  void _validate(bool) override {}
  void engine(int, int x, int r, const DD::Image::ChannelSet& channels,
              DD::Image::Row& out) override {
    for (DD::Image::Channel z = channels.first(); z != DD::Image::Chan_Black;
         z = channels.next(z)) {
      float* samples = out.writable(z);
      for (int c = x; c < r; ++c) samples[c] = 0.0f;
    }
  }
};

// The channels of the picture, joined to the registry's, as bind_channels() joins them.
DD::Image::ChannelSet channels_of(const OIIO::ImageSpec& spec, const std::string& what) {
  DD::Image::ChannelSet channels;
  for (const std::string& name : spec.channelnames) {
    const DD::Image::Channel z = DD::Image::getChannel(name.c_str());
    if (z == DD::Image::Chan_Black) {
      throw RunError("cannot read " + what + ": no channel left for '" + name + "'");
    }
    channels += z;
  }
  return channels;
}

}  // namespace

void validate_for(DD::Image::Iop& node, const OIIO::ImageSpec& in, const OIIO::ImageSpec* mask,
                  const std::string& what) {
  DD::Image::forgetChannels();
  HeaderOnly input(host_info(in, what, channels_of(in, what)));
  std::unique_ptr<HeaderOnly> mask_input;
  if (mask) mask_input.reset(new HeaderOnly(host_info(*mask, what, channels_of(*mask, what))));
  const NodeEvaluation evaluation(node, input, mask_input.get(), what);
}

}  // namespace iophost
