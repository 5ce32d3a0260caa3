// SPDX-License-Identifier: Apache-2.0
// The viewer's HTTP server underneath its routes: libmicrohttpd on one event loop, which no idle,
// slow or trickling client can hold up, with the slow answers worked out on serving threads.
#ifndef IOPHOST_HTTP_DAEMON_H
#define IOPHOST_HTTP_DAEMON_H

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct MHD_Daemon;

namespace iophost {

class ServingThreads;

struct HttpRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> parameters;  // of the query, the first of each name
  std::string body;

  bool has(const std::string& name) const { return parameters.count(name) != 0; }
  std::string get(const std::string& name) const {
    const auto found = parameters.find(name);
    return found == parameters.end() ? std::string() : found->second;
  }
};

struct HttpAnswer {
  int status = 200;
  std::string type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

/// What the server does with a request: `refuse` sees it once its headers are in (no body yet)
/// and may answer it at once, on the event loop; `answer` then answers it whole, on a serving
/// thread. A request that `waits` (asked on the event loop) is put aside, holding no thread,
/// until `HttpDaemon::wake()` or `most_waiting_seconds`, and then answered by `answer_waiting`
/// on the event loop, which must be quick. All may run on several threads at once.
struct HttpRoutes {
  std::function<bool(const HttpRequest& head, HttpAnswer& answer)> refuse;
  std::function<HttpAnswer(const HttpRequest& request)> answer;
  std::function<bool(const HttpRequest& request)> waits;
  std::function<HttpAnswer(const HttpRequest& request)> answer_waiting;
};

struct HttpLimits {
  size_t most_body = 64 * 1024;        // a larger body is answered 413
  size_t most_header_memory = 32768;   // a connection's request line and headers
  unsigned most_connections = 256;     // more are closed as they come
  unsigned most_seconds = 5;           // to send a request, or to take a byte of an answer
  unsigned most_waiting_seconds = 25;  // a request that waits is answered by then
};

class HttpDaemon {
 public:
  /// Serves `routes` on `listening`, a socket that listens already (it becomes the daemon's),
  /// answering on `threads`. Throws RunError when the server cannot start.
  HttpDaemon(int listening, HttpRoutes routes, ServingThreads& threads, HttpLimits limits);
  ~HttpDaemon();

  /// Runs the event loop until it fails, which it says in a RunError.
  void run();

  /// Answers the requests that wait, soon; from any thread.
  void wake();

  struct Connection;
  struct Exchange;

 private:
  friend struct HttpDaemonCalls;
  void close_overdue();
  void answer_waiting(bool all);

  HttpRoutes routes_;
  ServingThreads& threads_;
  HttpLimits limits_;
  MHD_Daemon* daemon_ = nullptr;
  int wake_ = -1;                         // an eventfd that a serving thread's answer writes to
  std::vector<Connection*> connections_;  // the event loop's alone
  struct Waiting;
  std::vector<Waiting> waiting_;  // the event loop's alone
  std::atomic<bool> woken_{false};
};

}  // namespace iophost

#endif
