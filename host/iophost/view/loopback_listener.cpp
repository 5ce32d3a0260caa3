// SPDX-License-Identifier: Apache-2.0
#include "view/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "process/errors.h"

namespace iophost {

LoopbackListener listen_on_loopback(unsigned port) {
  const std::string where = "127.0.0.1" + (port ? ":" + std::to_string(port) : std::string());
  if (port > 65535) throw RunError("cannot listen on " + where + ": no such port");
  const int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listening < 0) throw RunError("cannot listen on " + where + ": " + std::strerror(errno));
  // A port left in TIME_WAIT by a viewer just ended may be taken again; one listened on may not.
  const int on = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // SO_REUSEADDR counts only if set before bind. getsockname comes last and writes the bound
  // address back, so port 0 returns the number the system picked, not 0.
  if (setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listening, SOMAXCONN) != 0 ||
      getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Kept at once, since close may overwrite errno.
    const int error = errno;
    close(listening);
    if (error == EADDRINUSE) {
      throw RunError("cannot listen on " + where + ": the port is in use (another viewer?)");
    }
    if (error == EACCES) {
      throw RunError("cannot listen on " + where + ": the port is not one this user may take");
    }
    throw RunError("cannot listen on " + where + ": " + std::strerror(error));
  }
  return LoopbackListener{listening, ntohs(address.sin_port)};
}

}  // namespace iophost
