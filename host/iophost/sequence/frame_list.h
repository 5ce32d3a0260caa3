// SPDX-License-Identifier: Apache-2.0
// The frames of a run, as hosts write them: "1-10", "1-10x2", "5", and lists such as
// "1-10,20,30-40x2". Frame numbers may be negative ("-5--1").
#ifndef IOPHOST_FRAME_LIST_H
#define IOPHOST_FRAME_LIST_H

#include <string>
#include <vector>

namespace iophost {

/// first, first + step, ... up to and including last when step reaches it.
struct FrameSpan {
  long first, last, step;
};

class FrameList {
 public:
  FrameList() = default;

  /// Throws UsageError naming `text` when it is not a frame list.
  static FrameList parse(const std::string& text);

  bool empty() const { return spans_.empty(); }
  /// How many frames the run renders; a frame listed twice counts twice.
  long count() const;

  /// The lowest and the highest frame listed, without going through them; false when empty.
  bool bounds(long& lowest, long& highest) const;

  /// The frames one after the other, in the order listed.
  class Cursor {
   public:
    explicit Cursor(const FrameList& list) : list_(list) {}
    /// The next frame; false when there is none left.
    bool next(long& frame);

   private:
    const FrameList& list_;
    size_t span_ = 0;
    long next_ = 0;
    bool started_ = false;
  };

 private:
  std::vector<FrameSpan> spans_;
};

}  // namespace iophost

#endif
