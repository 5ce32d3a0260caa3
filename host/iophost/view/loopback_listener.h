// SPDX-License-Identifier: Apache-2.0
// The viewer's listening socket, on the loopback address, its own alone.
#ifndef IOPHOST_LOOPBACK_LISTENER_H
#define IOPHOST_LOOPBACK_LISTENER_H

namespace iophost {

struct LoopbackListener {
  int socket;
  int port;
};

/// Listens on 127.0.0.1:`port` (0: a port the system picks). No other socket may share the port
/// (no SO_REUSEPORT): one that another program holds is a RunError that says so.
LoopbackListener listen_on_loopback(unsigned port);

}  // namespace iophost

#endif
