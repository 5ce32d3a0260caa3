// SPDX-License-Identifier: Apache-2.0
// The table of marked phases.
#include <climits>

#include "blind_pattern.h"

namespace slatfall {

void rebuild_blind_rows(float grow, int size, BlindRows& blind_rows) {
  // The division comes first: grow * (size / 100) and (grow * size) / 100 differ in the last place.
  const double product = static_cast<double>(grow) * (static_cast<double>(size) / 100.0);
  // Written so that a NaN fails the test; at or above 2^31 the count does not fit.
  const bool fits = product >= 1.0 && product < 2147483648.0;
  blind_rows.set_count(fits ? static_cast<int>(product) : 0);
}

}  // namespace slatfall
