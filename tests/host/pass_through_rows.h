// SPDX-License-Identifier: Apache-2.0
// The rows of the test modules whose nodes change nothing: each channel copied from the input.
#ifndef IOPHOST_TESTS_PASS_THROUGH_ROWS_H
#define IOPHOST_TESTS_PASS_THROUGH_ROWS_H

#include "DDImage/Row.h"

inline void pass_through(const DD::Image::Row& in, int x, int r,
                         const DD::Image::ChannelSet& channels, DD::Image::Row& out) {
  for (DD::Image::Channel z = channels.first(); z != DD::Image::Chan_Black; z = channels.next(z)) {
    for (int i = x; i < r; ++i) out.writable(z)[i] = in[z][i];
  }
}

#endif
