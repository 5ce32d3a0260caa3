// SPDX-License-Identifier: Apache-2.0
// The blind pattern: its parameters and the table of marked phases (the row engine that applies
// them is in row_engine.h).
//
// Plain records and free functions with no host types, so that every rule can be tested without
// a host. Every value of every parameter has a defined result; the choices at the edges are:
//  - effective_size(INT_MIN) is INT_MAX, the largest period there is;
//  - the position y + offset is formed in 64 bits, so no row and offset overflow;
//  - a channel whose colour index is above 3 gets 0.0 on a row that takes the colour;
//  - the table keeps only its count n (it always holds exactly 0 .. n - 1), so a rebuild costs
//    the same for every count up to 2^31 - 1, and a rebuild on one thread never tears a row
//    that another thread is computing.
#ifndef SLATFALL_CORE_BLIND_PATTERN_H
#define SLATFALL_CORE_BLIND_PATTERN_H

#include <atomic>
#include <climits>

namespace slatfall {

/// The six parameters of the pattern. Nothing is clamped: every value of every field is valid.
struct BlindParams {
  float color[4] = {0.0f, 0.0f, 0.0f, 0.0f};  ///< component i goes to channels of colour index i
  int size = 5;                               ///< period in rows, as the user set it
  float grow = 0.0f;                          ///< uneven mode: percent of the period marked
  int offset = 0;                             ///< added to the row number before the phase
  bool reverse = true;                        ///< marked rows show the image, others the colour
  bool even_distribution = true;              ///< false selects the uneven mode and its table
};

/// The phases that uneven mode marks: always exactly 0, 1, .., count() - 1.
///
/// Only the count is held, in one atomic value, so membership is a range test and the row path
/// reads the table without a lock while the panel may rebuild it.
class BlindRows {
 public:
  BlindRows() : count_(0) {}
  BlindRows(const BlindRows& other) : count_(other.count()) {}
  BlindRows& operator=(const BlindRows& other) {
    set_count(other.count());
    return *this;
  }

  /// The count n of the last rebuild, 0 when it gave none.
  int count() const { return count_.load(std::memory_order_relaxed); }
  /// True exactly when m is an entry: 0 <= m < n.
  bool contains(long long m) const { return m >= 0 && m < count(); }

  /// Makes the table 0 .. n - 1 (empty for n <= 0) in one store.
  void set_count(int n) { count_.store(n > 0 ? n : 0, std::memory_order_relaxed); }

 private:
  std::atomic<int> count_;
};

/// The period the engine uses: 1 for 0, the magnitude otherwise (INT_MAX for INT_MIN).
inline int effective_size(int size) {
  if (size == 0) return 1;
  if (size == INT_MIN) return INT_MAX;
  return size < 0 ? -size : size;
}

/// Refills the table from grow and the stored size: n = trunc(grow * (size / 100.0)) in double
/// precision; empty when n <= 0 or when the product is not a number or outside 32 bits.
void rebuild_blind_rows(float grow, int size, BlindRows& blind_rows);

}  // namespace slatfall

#endif  // SLATFALL_CORE_BLIND_PATTERN_H
