// SPDX-License-Identifier: Apache-2.0
// Row storage: the row's own buffers, kept for reuse, or samples the caller points it at.
#include <cstdlib>
#include <new>

#include "DDImage/Row.h"

namespace DD {
namespace Image {

// Hands out sample columns that are indexed by absolute column number. column_ says which channels
// the row holds now, while owned_ and capacity_ keep buffers across clear() and range() for the
// next writable(). A newly constructed row holds no channels.
Row::Row(int x, int r) : x_(x), r_(r), highest_(0) {
  for (int z = 0; z <= Chan_Last; ++z) {
    column_[z] = nullptr;
    owned_[z] = nullptr;
    capacity_[z] = 0;
  }
}

Row::~Row() {
  for (int z = 0; z <= Chan_Last; ++z) std::free(owned_[z]);
}

void Row::range(int x, int r) {
  x_ = x;
  r_ = r;
  clear();
}

void Row::clear() {
  for (int z = 0; z <= highest_; ++z) column_[z] = nullptr;
  highest_ = 0;
}

float* Row::writable(Channel z) {
  if (!valid(z)) return nullptr;
  if (column_[z]) return column_[z];
  const size_t width = r_ > x_ ? static_cast<size_t>(static_cast<long long>(r_) - x_) : 1;
  if (capacity_[z] < width) {
    void* grown = std::realloc(owned_[z], width * sizeof(float));
    if (!grown) throw std::bad_alloc();
    owned_[z] = static_cast<float*>(grown);
    capacity_[z] = width;
  }
  // Shifted so that index x_ is the first sample: with x_ = 10 and r_ = 14, indexes 10 to 13 reach
  // samples 0 to 3.
  column_[z] = owned_[z] - x_;
  if (z > highest_) highest_ = z;
  return column_[z];
}

void Row::set_external(Channel z, float* column_addressed) {
  if (!valid(z)) return;
  column_[z] = column_addressed;
  if (z > highest_) highest_ = z;
}

}  // namespace Image
}  // namespace DD
