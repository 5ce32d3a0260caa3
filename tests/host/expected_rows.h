// SPDX-License-Identifier: Apache-2.0
// What a rendered picture must hold: its rows checked against the pattern computed here.
#ifndef SLATFALL_TESTS_EXPECTED_ROWS_H
#define SLATFALL_TESTS_EXPECTED_ROWS_H

#include "iophost_run.h"
#include "plain_blinds.h"

namespace iophost_test {

plain::Params with(float r, float g, float b, float a, int size, float grow, int offset,
                   bool reverse, bool even);

/// Every sample of `out` is the input's or the blind colour's, as `p` says. R, G, B and A take
/// colour components 0 to 3, and a single other channel (Z) component 0.
void expect_rendered(const Picture& in, const Picture& out, const plain::Params& p);

}  // namespace iophost_test

#endif
