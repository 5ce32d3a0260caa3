// SPDX-License-Identifier: Apache-2.0
// The image library's writers write through this, so that no failed write goes unseen: some
// writers do not check what their writes return.
#ifndef IOPHOST_WRITE_PROXY_H
#define IOPHOST_WRITE_PROXY_H

#include <OpenImageIO/filesystem.h>

#include <atomic>

namespace iophost {

/// Writes to a file descriptor that the caller owns, remembering the first failure.
class WriteProxy : public OIIO::Filesystem::IOProxy {
 public:
  WriteProxy(int fd, const std::string& name) : IOProxy(name, Write), fd_(fd) {}

  const char* proxytype() const override { return "iophost"; }
  void close() override { m_mode = Closed; }
  bool seek(int64_t offset) override;
  size_t read(void* buf, size_t size) override;
  size_t write(const void* buf, size_t size) override;
  size_t pread(void* buf, size_t size, int64_t offset) override;
  size_t pwrite(const void* buf, size_t size, int64_t offset) override;
  size_t size() const override;

  /// The errno of the first write that failed, 0 when none did.
  int failure() const { return failure_.load(); }

 private:
  int fd_;
  std::atomic<int> failure_{0};
};

}  // namespace iophost

#endif
