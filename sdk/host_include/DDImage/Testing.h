// SPDX-License-Identifier: Apache-2.0
// Switches and counters for tests of operators: failing storage and failing construction.
#ifndef DDIMAGE_TESTING_H
#define DDIMAGE_TESTING_H

#include <stddef.h>

#include "DDImage/DDImage_API.h"

namespace DD {
namespace Image {
namespace testing {

/// Blocks of Op storage obtained and not yet given back.
DDImage_API size_t live_op_storage();
/// Makes the Op allocation after `skip` more succeed ones throw std::bad_alloc (once).
DDImage_API void fail_op_allocation(unsigned skip = 0);
/// Makes the next PixelIop construction throw std::runtime_error (once).
DDImage_API void fail_next_pixeliop_construction();
/// Makes the next NukeWrapper construction throw std::runtime_error (once).
DDImage_API void fail_next_wrapper_construction();
/// Disarms every switch.
DDImage_API void reset();

}  // namespace testing
}  // namespace Image
}  // namespace DD

#endif
