// SPDX-License-Identifier: Apache-2.0
#include "picture/stale_temporaries.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

namespace iophost {

namespace {

std::string this_host() {
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "localhost";
  std::string text = std::string(host).substr(0, 32);  // the name must stay within NAME_MAX
  for (char& c : text) {
    if (c == '/' || c == '\0') c = '_';
  }
  return text;
}

// The longest name a temporary file keeps of OUT's whole: its own part (".iophost-", a host of
// 32 bytes at most, a process id, mkostemp's six characters and the dots) takes the rest of
// the file system's 255 bytes.
const size_t kLongestKeptName = 255 - 64;

// OUT's name as its temporary files hold it: whole, or, too long for that, a head of it and a
// hash of the whole, so that the temporary name stays within the file system's limit and the
// next run of the same OUT still knows its litter.
std::string name_part(const std::string& name) {
  if (name.size() <= kLongestKeptName) return name;
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  std::string head = name.substr(0, kLongestKeptName - 17);
  while (!head.empty() && (head.back() & 0xC0) == 0x80) head.pop_back();  // whole UTF-8 only
  if (!head.empty() && (head.back() & 0x80) != 0) head.pop_back();
  return head + "~" + hex;
}

std::string prefix_of(const std::string& name) {
  return "." + name_part(name) + ".iophost-";
}

}  // namespace

std::string temporary_template(const std::string& dir, const std::string& name) {
  return (std::filesystem::path(dir) /
          (prefix_of(name) + this_host() + "." + std::to_string(getpid()) + ".XXXXXX"))
      .string();
}

namespace {

// The stale temporary files of a directory, by the name of the file each was to become.
using StaleFiles = std::map<std::string, std::vector<std::string>>;

// Whether `file` is a temporary file that a process of this host, gone now, left.
bool left_by_a_process_gone(const std::string& file, const std::string& host, std::string& name) {
  // .NAME.iophost-HOST.PID.XXXXXX, the six characters mkostemp chose.
  const std::string marker = ".iophost-" + host + ".";
  const size_t at = file.rfind(marker);
  if (file.empty() || file[0] != '.' || at == std::string::npos || at < 2) return false;
  const std::string rest = file.substr(at + marker.size());
  const size_t dot = rest.find('.');
  if (dot == std::string::npos || dot == 0 || rest.size() - dot - 1 != 6) return false;
  char* end = nullptr;
  const long pid = std::strtol(rest.c_str(), &end, 10);
  if (end != rest.c_str() + dot || pid <= 0 || pid > INT_MAX) return false;
  // Gone: no such process. EPERM means one exists, of another user.
  if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) return false;
  name = file.substr(1, at - 1);
  return true;
}

StaleFiles list_stale(const std::string& dir) {
  StaleFiles stale;
  const std::string host = this_host();
  std::error_code ec;
  for (auto entry = std::filesystem::directory_iterator(dir, ec);
       !ec && entry != std::filesystem::directory_iterator(); entry.increment(ec)) {
    std::string name;
    if (!left_by_a_process_gone(entry->path().filename().string(), host, name)) continue;
    if (!entry->is_regular_file(ec) || entry->is_symlink(ec)) continue;
    stale[name].push_back(dir == "." ? entry->path().filename().string() : entry->path().string());
  }
  return stale;
}

}  // namespace

std::vector<std::string> remove_stale_temporaries(const std::string& dir, const std::string& name) {
  // Never destroyed: frames in flight may still ask while the process exits.
  static std::mutex& mutex = *new std::mutex;
  static std::map<std::string, StaleFiles>& listed = *new std::map<std::string, StaleFiles>;
  std::vector<std::string> files;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = listed.find(dir);
    if (found == listed.end()) found = listed.emplace(dir, list_stale(dir)).first;
    const auto of_name = found->second.find(name_part(name));
    if (of_name == found->second.end()) return {};
    files = std::move(of_name->second);
    found->second.erase(of_name);
  }
  std::vector<std::string> removed;
  for (const std::string& file : files) {
    if (unlink(file.c_str()) == 0) removed.push_back(file);
  }
  return removed;
}

}  // namespace iophost
