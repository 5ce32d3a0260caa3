// SPDX-License-Identifier: Apache-2.0
// Symbol visibility of the SDK library, and its version.
#ifndef DDIMAGE_API_H
#define DDIMAGE_API_H

#define DDImage_API __attribute__((visibility("default")))

#define kDDImageVersion "11.0v4"

/// The stamp of every registration: the SDK's build date and version, as the headers that the
/// registering module was compiled with say.
#define kDDImageCompiled "Feb 18 2019 for " kDDImageVersion

#endif
