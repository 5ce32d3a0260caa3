// SPDX-License-Identifier: Apache-2.0
// A plug-in module whose node classes fail: one returns no node, one throws as it is built, one
// declares a knob the host gives every node, one throws from a row, three end the process
// while they render, as a library's error handler may (exit(), error() and errx() at row 100),
// one crashes and one overflows its stack; three have their own ways (a refused
// change, an enforced range, a Class() not its registered name).
#include <err.h>
#include <error.h>

#include <cstdlib>
#include <stdexcept>

#include "DDImage/Knobs.h"
#include "DDImage/NukeWrapper.h"
#include "DDImage/PixelIop.h"
#include "pass_through_rows.h"

__attribute__((visibility("default"))) extern const char* const VERSION;
const char* const VERSION = "0.0.0";

namespace {

DD::Image::Iop* build_nothing(DD::Image::Node*) {
  return nullptr;
}

DD::Image::Iop* build_throwing(DD::Image::Node*) {
  throw std::runtime_error("no licence for this node");
}

// A pixel operator named `Fault::name` whose every row runs `Fault::at(y)`.
template <class Fault>
class Faulty : public DD::Image::PixelIop {
 public:
  explicit Faulty(DD::Image::Node* node) : PixelIop(node) {}
  const char* Class() const override { return Fault::name; }
  void _validate(bool) override {
    copy_info();
    set_out_channels(DD::Image::Mask_All);
  }
  void pixel_engine(const DD::Image::Row&, int y, int, int, const DD::Image::ChannelSet&,
                    DD::Image::Row&) override {
    Fault::at(y);
  }
};

template <class Fault>
DD::Image::Iop* build_faulty(DD::Image::Node* node) {
  return new DD::Image::NukeWrapper(new Faulty<Fault>(node));
}

struct Throws {
  static constexpr const char* name = "ThrowsWhileRendering";
  static void at(int y) {
    if (y == 100) throw std::runtime_error("bad row");
  }
};

// A node with a knob of its own named as the host's mix.
class DeclaresMix : public DD::Image::PixelIop {
 public:
  explicit DeclaresMix(DD::Image::Node* node) : PixelIop(node) {}
  const char* Class() const override { return "DeclaresMix"; }
  void knobs(DD::Image::Knob_Closure& f) override {
    Float_knob(f, &mix_, DD::Image::IRange(0, 1), "mix");
  }
  void _validate(bool) override {
    copy_info();
    set_out_channels(DD::Image::Mask_All);
  }
  void pixel_engine(const DD::Image::Row& in, int, int x, int r,
                    const DD::Image::ChannelSet& channels, DD::Image::Row& out) override {
    pass_through(in, x, r, channels, out);
  }

 private:
  float mix_ = 0.5f;
};

DD::Image::Iop* build_declares_mix(DD::Image::Node* node) {
  return new DD::Image::NukeWrapper(new DeclaresMix(node));
}

struct Exits {
  static constexpr const char* name = "ExitsWhileRendering";
  static void at(int) {
    std::exit(0);  // the worst a library can do: a status that says all went well
  }
};

struct CallsError {
  static constexpr const char* name = "CallsErrorWhileRendering";
  static void at(int y) {
    if (y == 100) error(3, 0, "the row is bad");
  }
};

struct CallsErrx {
  static constexpr const char* name = "CallsErrxWhileRendering";
  static void at(int y) {
    if (y == 100) errx(4, "the row is bad");
  }
};

struct Crashes {
  static constexpr const char* name = "CrashesWhileRendering";
  static void at(int) {
    *nowhere = 1;  // a null write, as a node's bug makes one
  }
  static volatile int* nowhere;
};
volatile int* Crashes::nowhere = nullptr;

struct OverflowsItsStack {
  static constexpr const char* name = "OverflowsItsStack";
  // Each call keeps a page of its own, and the last one is never reached.
  static int deeper(int depth) {
    volatile char page[4096];
    page[0] = static_cast<char>(depth);
    return depth < 0 ? page[0] : deeper(depth + 1) + page[0];
  }
  static void at(int) { deeper(0); }
};

// A node whose knob_changed refuses an odd `level`, one whose `level` has a range it enforces,
// and one whose Class() is not the name it is registered by.
class Levelled : public DD::Image::PixelIop {
 public:
  Levelled(DD::Image::Node* node, const char* name, bool enforced)
      : PixelIop(node), name_(name), enforced_(enforced) {}
  const char* Class() const override { return name_; }
  void knobs(DD::Image::Knob_Closure& f) override {
    Int_knob(f, &level_, DD::Image::IRange(0, 10, enforced_), "level");
  }
  int knob_changed(DD::Image::Knob* k) override {
    if (!enforced_ && k->is("level") && level_ % 2 != 0) {
      throw std::invalid_argument("level must be even");
    }
    return 1;
  }
  void _validate(bool) override {
    if (level_ < 0 || level_ > 10) throw std::out_of_range("level outside 0 to 10");
    copy_info();
    set_out_channels(DD::Image::Mask_All);
  }
  void pixel_engine(const DD::Image::Row& in, int, int x, int r,
                    const DD::Image::ChannelSet& channels, DD::Image::Row& out) override {
    pass_through(in, x, r, channels, out);
  }

 private:
  const char* name_;
  bool enforced_;
  int level_ = 0;
};

// Ends the process while it is validated, as a licence check may.
class ExitsWhileValidating : public DD::Image::PixelIop {
 public:
  explicit ExitsWhileValidating(DD::Image::Node* node) : PixelIop(node) {}
  const char* Class() const override { return "ExitsWhileValidating"; }
  void _validate(bool) override { std::exit(0); }
  void pixel_engine(const DD::Image::Row& in, int, int x, int r,
                    const DD::Image::ChannelSet& channels, DD::Image::Row& out) override {
    pass_through(in, x, r, channels, out);
  }
};

DD::Image::Iop* build_exits_while_validating(DD::Image::Node* node) {
  return new ExitsWhileValidating(node);
}

DD::Image::Iop* build_refuses_odd_levels(DD::Image::Node* node) {
  return new Levelled(node, "RefusesOddLevels", false);
}
DD::Image::Iop* build_enforces_its_range(DD::Image::Node* node) {
  return new Levelled(node, "EnforcesItsRange", true);
}
DD::Image::Iop* build_misnamed(DD::Image::Node* node) {
  return new Levelled(node, "SomeOtherName", true);
}

const DD::Image::Op::Description odd_levels("RefusesOddLevels", "RefusesOddLevels",
                                            build_refuses_odd_levels);
const DD::Image::Op::Description enforced("EnforcesItsRange", "EnforcesItsRange",
                                          build_enforces_its_range);
const DD::Image::Op::Description misnamed("Misnamed", "Misnamed", build_misnamed);
const DD::Image::Op::Description exits_validating("ExitsWhileValidating", "ExitsWhileValidating",
                                                  build_exits_while_validating);
const DD::Image::Op::Description nothing("BuildsNothing", "BuildsNothing", build_nothing);
const DD::Image::Op::Description throwing("BuildThrows", "BuildThrows", build_throwing);
const DD::Image::Op::Description throws_rows(Throws::name, Throws::name, build_faulty<Throws>);
const DD::Image::Op::Description declares_mix("DeclaresMix", "DeclaresMix", build_declares_mix);
const DD::Image::Op::Description exiting(Exits::name, Exits::name, build_faulty<Exits>);
const DD::Image::Op::Description calls_error(CallsError::name, CallsError::name,
                                             build_faulty<CallsError>);
const DD::Image::Op::Description calls_errx(CallsErrx::name, CallsErrx::name,
                                            build_faulty<CallsErrx>);
const DD::Image::Op::Description crashing(Crashes::name, Crashes::name, build_faulty<Crashes>);
const DD::Image::Op::Description overflowing(OverflowsItsStack::name, OverflowsItsStack::name,
                                             build_faulty<OverflowsItsStack>);

}  // namespace
