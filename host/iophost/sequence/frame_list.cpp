// SPDX-License-Identifier: Apache-2.0
#include "sequence/frame_list.h"

#include <algorithm>

#include "animation/decimal_number.h"
#include "process/errors.h"

namespace iophost {

namespace {

constexpr long long kLargestFrame = 999999999;  // nine digits, as frame patterns print them

// `out` is written only on success; `smallest` is what lets frames be negative and holds a step to
// 1 or more.
bool parse_number(const std::string& text, long long smallest, long& out) {
  long long n = 0;
  if (parse_whole_number(text, n) != Parsed::kNumber || n < smallest || n > kLargestFrame) {
    return false;
  }
  out = static_cast<long>(n);
  return true;
}

// "A", "A-B" or "A-BxS"; the dash between A and B is the first one after A's first character,
// which may be A's own minus sign.
bool parse_span(const std::string& text, FrameSpan& span) {
  // In "-5--1" the search from index 1 finds the dash at 2, which leaves "-5" and "-1".
  const size_t dash = text.find('-', 1);
  if (dash == std::string::npos) {
    if (!parse_number(text, -kLargestFrame, span.first)) return false;
    span.last = span.first;
    span.step = 1;
    return true;
  }
  // In "10-20x5" the dash is at 2 and the x at 5, so B is the 5 - 2 - 1 = 2 characters "20" and
  // the step is "5".
  const size_t x = text.find('x', dash);
  span.step = 1;
  return parse_number(text.substr(0, dash), -kLargestFrame, span.first) &&
         parse_number(text.substr(dash + 1, x == std::string::npos ? x : x - dash - 1),
                      -kLargestFrame, span.last) &&
         (x == std::string::npos || parse_number(text.substr(x + 1), 1, span.step));
}

// Whether `item` is a span but for a number of more than nine digits.
bool beyond_nine_digits(const std::string& item) {
  // Counts one number's digits, starting again at each dash or x: "12-1234567890" is true at its
  // tenth digit in a row. It only picks the message for an item parse_span() has refused.
  size_t digits = 0;
  for (char c : item) {
    if (c >= '0' && c <= '9') {
      if (++digits > 9) return true;
    } else if (c == '-' || c == 'x') {
      digits = 0;
    } else {
      return false;
    }
  }
  return false;
}

}  // namespace

FrameList FrameList::parse(const std::string& text) {
  FrameList list;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
    FrameSpan span{};
    // The narrower message is tried first; an item wrong in another way falls through to the
    // general one.
    if (!parse_span(item, span) && beyond_nine_digits(item)) {
      throw UsageError("--frames " + text + ": frame numbers have at most nine digits, from -" +
                       std::to_string(kLargestFrame) + " to " + std::to_string(kLargestFrame));
    }
    if (!parse_span(item, span)) {
      throw UsageError(
          "--frames takes A-B, A-BxS (every S-th frame), N, or a list of these "
          "separated by commas, not '" +
          text + "'");
    }
    // From here on a kept span has first <= last and a step of at least 1, which the divisions in
    // bounds() and count() and the advance in Cursor::next() rely on.
    if (span.first > span.last) {
      throw UsageError("--frames " + text + ": in " + item + " the first frame is after the last");
    }
    list.spans_.push_back(span);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return list;
}

bool FrameList::bounds(long& lowest, long& highest) const {
  for (size_t i = 0; i < spans_.size(); ++i) {
    const FrameSpan& span = spans_[i];
    // The last frame the step really reaches: 1-10x4 gives 1 + 9 / 4 * 4 = 9, not 10. The division
    // must come first, as it drops the remainder.
    const long top = span.first + (span.last - span.first) / span.step * span.step;
    lowest = i == 0 ? span.first : std::min(lowest, span.first);
    highest = i == 0 ? top : std::max(highest, top);
  }
  return !spans_.empty();
}

// Goes on to the next span once `next_` has passed the current one's last frame; after the final
// span each call returns false and leaves `frame` alone.
bool FrameList::Cursor::next(long& frame) {
  while (span_ < list_.spans_.size()) {
    const FrameSpan& span = list_.spans_[span_];
    if (!started_) {
      next_ = span.first;
      started_ = true;
    }
    if (next_ <= span.last) {
      frame = next_;
      next_ += span.step;
      return true;
    }
    ++span_;
    started_ = false;
  }
  return false;
}

long FrameList::count() const {
  long n = 0;
  // 1-10x4 counts 9 / 4 + 1 = 3 frames: 1, 5 and 9.
  for (const FrameSpan& span : spans_) n += (span.last - span.first) / span.step + 1;
  return n;
}

}  // namespace iophost
