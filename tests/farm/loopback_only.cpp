// SPDX-License-Identifier: Apache-2.0
// Preloaded into the test's Slurm daemons: a socket bound to every address is bound to the
// loopback address instead, so that the scheduler the test starts is reachable from this
// machine only.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

extern "C" int bind(int fd, const sockaddr* address, socklen_t length) {
  using Bind = int (*)(int, const sockaddr*, socklen_t);
  static const Bind real_bind = reinterpret_cast<Bind>(dlsym(RTLD_NEXT, "bind"));
  if (!real_bind) {
    errno = ENOSYS;
    return -1;
  }
  if (address && address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    sockaddr_in loopback;
    std::memcpy(&loopback, address, sizeof loopback);
    if (loopback.sin_addr.s_addr == htonl(INADDR_ANY)) {
      loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      return real_bind(fd, reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback);
    }
  }
  if (address && address->sa_family == AF_INET6) {
    errno = EAFNOSUPPORT;  // the daemons then listen on IPv4, on loopback as above
    return -1;
  }
  return real_bind(fd, address, length);
}
