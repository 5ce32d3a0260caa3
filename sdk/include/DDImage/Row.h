// SPDX-License-Identifier: Apache-2.0
// One row of an image over a span of columns: per channel, samples addressed by the column itself.
#ifndef DDIMAGE_ROW_H
#define DDIMAGE_ROW_H

#include <stddef.h>

#include "Channel.h"

namespace DD {
namespace Image {

class DDImage_API Row {
 public:
  /// A row over columns x .. r - 1 with no samples yet.
  Row(int x, int r);
  ~Row();

  int getLeft() const { return x_; }
  int getRight() const { return r_; }

  /// Moves the row to a new span; storage the row owns is kept and grown only when too small.
  void range(int x, int r);

  /// The samples of z, element c being column c; null when the row holds none for z.
  const float* operator[](Channel z) const { return valid(z) ? column_[z] : 0; }

  /// Writable samples of z over the span: the row's own storage, or what set_external gave.
  float* writable(Channel z);

  /// Makes the row read and write z in storage of the caller's: `column_addressed[c]` is the
  /// sample of column c for every c of the span. The row neither copies nor frees it.
  void set_external(Channel z, float* column_addressed);

  /// Forgets every channel's samples (owned storage is kept for reuse).
  void clear();

 private:
  Row(const Row&);
  Row& operator=(const Row&);
  static bool valid(Channel z) { return z >= 1 && z <= Chan_Last; }

  int x_, r_;
  int highest_;                   // no channel above it has samples: clear() stops there
  float* column_[Chan_Last + 1];  // column-addressed samples per channel, or null
  float* owned_[Chan_Last + 1];   // storage the row allocated, starting at its span's left
  size_t capacity_[Chan_Last + 1];
};

}  // namespace Image
}  // namespace DD

#endif
