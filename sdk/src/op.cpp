// SPDX-License-Identifier: Apache-2.0
// Op: registration, storage with its test switches, and the panel.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "DDImage/HostRegistry.h"
#include "DDImage/Iop.h"
#include "DDImage/Testing.h"

namespace DD {
namespace Image {

namespace {

// Keeps the table of registered operator descriptions, allocates and counts operator storage, and
// builds an operator's panel. The atomics are armed through the testing functions and consumed in
// operator new and the construction checks, where an armed switch fails one call and then disarms
// itself.
std::atomic<size_t> live_storage(0);
std::atomic<int> allocations_before_failure(-1);  // -1: no failure armed
std::atomic<bool> pixeliop_construction_fails(false);
std::atomic<bool> wrapper_construction_fails(false);

std::vector<const Op::Description*>& descriptions() {
  // Built on first use, so add() can run during the static initialisation of other files.
  static std::vector<const Op::Description*> all;
  return all;
}

}  // namespace

namespace testing {

size_t live_op_storage() {
  return live_storage.load();
}
void fail_op_allocation(unsigned skip) {
  allocations_before_failure = static_cast<int>(skip);
}
void fail_next_pixeliop_construction() {
  pixeliop_construction_fails = true;
}
void fail_next_wrapper_construction() {
  wrapper_construction_fails = true;
}
void reset() {
  allocations_before_failure = -1;
  pixeliop_construction_fails = false;
  wrapper_construction_fails = false;
}

// Called by PixelIop's constructor.
void check_pixeliop_construction() {
  if (pixeliop_construction_fails.exchange(false)) {
    throw std::runtime_error("PixelIop construction failed (test switch)");
  }
}

// Called by NukeWrapper's constructor.
void check_wrapper_construction() {
  if (wrapper_construction_fails.exchange(false)) {
    throw std::runtime_error("NukeWrapper construction failed (test switch)");
  }
}

}  // namespace testing

void Op::Description::add(const Description* d) {
  descriptions().push_back(d);
}

void forgetDescriptions(size_t first) {
  std::vector<const Op::Description*>& all = descriptions();
  // Keeps the first entries and drops the later ones; a count at or beyond the size changes
  // nothing.
  if (first < all.size()) all.resize(first);
}

const std::vector<const Op::Description*>& Op::Description::registry() {
  return descriptions();
}

const Op::Description* Op::Description::find(const char* name) {
  for (const Description* d : descriptions()) {
    if (name && std::strcmp(d->name, name) == 0) return d;
  }
  return nullptr;
}

void* Op::operator new(size_t size) {
  int before = allocations_before_failure.load();
  // While armed, an allocation takes one number: after fail_op_allocation(2) two calls see 2 and 1
  // and go on, the third sees 0, leaves -1 and throws, and later calls find nothing armed. A
  // failed exchange reloads before, so concurrent calls do not take the same number.
  while (before >= 0 && !allocations_before_failure.compare_exchange_weak(before, before - 1)) {
  }
  if (before == 0) throw std::bad_alloc();
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  ++live_storage;
  return p;
}

void Op::operator delete(void* p) {
  if (!p) return;
  --live_storage;
  std::free(p);
}

Op::Op(Node* node) : node_(node), panel_(nullptr), panel_owner_(nullptr) {}

Op::~Op() {
  delete panel_;
}

void Op::_validate(bool) {}
void Op::knobs(Knob_Closure&) {}
int Op::knob_changed(Knob*) {
  return 0;
}
const char* Op::node_help() const {
  return "";
}

Knob* Op::knob(const char* name) const {
  // The nearest operator with a panel answers, and the search ends there even if that panel lacks
  // the name.
  for (const Op* op = this; op; op = op->panel_owner_) {
    if (op->panel_) return op->panel_->find(name);
  }
  return nullptr;
}

Knob_Closure& Op::make_panel() {
  // The old panel stays in place until knobs() has succeeded, so a throw leaves it unchanged. Knob
  // pointers taken from it are invalid after the delete.
  Knob_Closure* fresh = new Knob_Closure;
  try {
    knobs(*fresh);
  } catch (...) {
    delete fresh;
    throw;
  }
  delete panel_;
  panel_ = fresh;
  return *panel_;
}

}  // namespace Image
}  // namespace DD
