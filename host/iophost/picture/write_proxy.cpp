// SPDX-License-Identifier: Apache-2.0
#include "picture/write_proxy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace iophost {

// Moves bytes to and from a file descriptor at explicit offsets, keeping the position in m_pos and
// leaving the descriptor's own alone. read() and write() go through pread() and pwrite() and
// advance m_pos by the bytes really moved. Both loops carry on after a partial transfer or EINTR,
// so a short count means end of file or an error.
bool WriteProxy::seek(int64_t offset) {
  if (offset < 0) return false;
  m_pos = offset;
  return true;
}

size_t WriteProxy::read(void* buf, size_t size) {
  const size_t n = pread(buf, size, m_pos);
  m_pos += static_cast<int64_t>(n);
  return n;
}

size_t WriteProxy::write(const void* buf, size_t size) {
  const size_t n = pwrite(buf, size, m_pos);
  m_pos += static_cast<int64_t>(n);
  return n;
}

size_t WriteProxy::pread(void* buf, size_t size, int64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_, static_cast<char*>(buf) + done, size - done,
                              static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

size_t WriteProxy::pwrite(const void* buf, size_t size, int64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd_, static_cast<const char*>(buf) + done, size - done,
                               static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int expected = 0;
      // The exchange succeeds only while failure_ is 0, so the first error stays even when several
      // threads write. A write of 0 bytes sets no errno, so ENOSPC is recorded for it.
      failure_.compare_exchange_strong(expected, n < 0 ? errno : ENOSPC);
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

size_t WriteProxy::size() const {
  struct stat st;
  return fstat(fd_, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

}  // namespace iophost
