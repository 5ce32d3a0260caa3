// SPDX-License-Identifier: Apache-2.0
#include "picture/stale_temporaries.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>

#include "process/console.h"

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

// The most the file of ended runs is read of: some 20,000 runs' lines.
const off_t kMostEndedRunsBytes = 1 << 20;

// The text of the file of ended runs, or why it is not taken: only a regular file, opened
// without waiting (a FIFO with no writer would hold the run for ever), and of a bounded size.
std::string ended_runs_text(const std::string& path, std::string& why) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    why = std::strerror(errno);
    return "";
  }
  std::string text;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = "it is not a regular file";
  } else if (st.st_size > kMostEndedRunsBytes) {
    why = "it is larger than " + std::to_string(kMostEndedRunsBytes >> 20) + " MiB";
  } else {
    char buffer[8192];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) why = std::strerror(errno);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
      if (text.size() > static_cast<size_t>(kMostEndedRunsBytes)) {
        why = "it grew past " + std::to_string(kMostEndedRunsBytes >> 20) + " MiB";
        break;
      }
    }
  }
  close(fd);
  return why.empty() ? text : "";
}

// The runs that a farm says can no longer finish, as "HOST PID" lines of the file that
// IOPHOST_ENDED_RUNS names: a task's earlier runs, on whatever host they ran. A file that
// cannot be taken is said once, and names no run.
const std::set<std::pair<std::string, long>>& ended_runs() {
  static const std::set<std::pair<std::string, long>>& runs = *[] {
    auto* read = new std::set<std::pair<std::string, long>>;
    const char* path = std::getenv("IOPHOST_ENDED_RUNS");
    if (!path || !*path) return read;
    std::string why;
    std::istringstream in(ended_runs_text(path, why));
    if (!why.empty()) {
      say_line("iophost: warning: IOPHOST_ENDED_RUNS names " + std::string(path) + ", which " +
               "is not read (" + why + "): no run is taken as ended by it");
    }
    std::string host;
    for (long pid = 0; in >> host >> pid;) read->emplace(host.substr(0, 32), pid);
    return read;
  }();
  return runs;
}

// Whether `file` is a temporary file that a process gone now left: one of this host that is
// no longer running, or one of a run that has ended.
bool left_by_a_process_gone(const std::string& file, const std::string& host, std::string& name) {
  // .NAME.iophost-HOST.PID.XXXXXX, the six characters mkostemp chose; HOST may hold dots.
  const std::string marker = ".iophost-";
  const size_t at = file.rfind(marker);
  if (file.empty() || file[0] != '.' || at == std::string::npos || at < 2) return false;
  const std::string rest = file.substr(at + marker.size());
  if (rest.size() < 8 || rest[rest.size() - 7] != '.') return false;
  const std::string host_and_pid = rest.substr(0, rest.size() - 7);
  const size_t dot = host_and_pid.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == host_and_pid.size()) return false;
  const std::string left_by = host_and_pid.substr(0, dot), digits = host_and_pid.substr(dot + 1);
  char* end = nullptr;
  const long pid = std::strtol(digits.c_str(), &end, 10);
  if (end != digits.c_str() + digits.size() || pid <= 0 || pid > INT_MAX) return false;
  const bool ended = ended_runs().count({left_by, pid}) != 0;
  // Gone: no such process. EPERM means one exists, of another user.
  const bool gone_here = left_by == host && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
  if (!ended && !gone_here) return false;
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

bool ended_runs_given() {
  return !ended_runs().empty();
}

StaleRemoval remove_stale_temporaries(const std::string& dir, const std::string& name) {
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
  StaleRemoval removal;
  for (const std::string& file : files) {
    if (unlink(file.c_str()) == 0) {
      removal.removed.push_back(file);
    } else if (errno != ENOENT) {
      removal.kept.push_back(file + ": " + std::strerror(errno));
    }
  }
  return removal;
}

}  // namespace iophost
