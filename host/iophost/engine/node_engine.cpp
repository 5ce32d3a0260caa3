// SPDX-License-Identifier: Apache-2.0
#include "engine/node_engine.h"

#include <new>
#include <system_error>

#include "frame_renderer.h"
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

}  // namespace iophost
