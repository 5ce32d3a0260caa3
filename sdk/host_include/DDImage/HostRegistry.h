// SPDX-License-Identifier: Apache-2.0
// For hosts only: taking back the registrations of a module the host refuses.
#ifndef DDIMAGE_HOSTREGISTRY_H
#define DDIMAGE_HOSTREGISTRY_H

#include <stddef.h>

#include "DDImage/DDImage_API.h"

namespace DD {
namespace Image {

/// Forgets every node class registered from position `first` of the registry on, as if the
/// module that registered them had never loaded.
DDImage_API void forgetDescriptions(size_t first);

}  // namespace Image
}  // namespace DD

#endif
