// SPDX-License-Identifier: Apache-2.0
// The viewer's failures that its HTTP answers tell apart.
#ifndef IOPHOST_VIEW_ERRORS_H
#define IOPHOST_VIEW_ERRORS_H

#include <stdexcept>

namespace iophost {

/// A request for what the viewer does not have (a frame not among its frames, a channel the
/// picture lacks): the asker's fault.
struct ViewRequestError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace iophost

#endif
