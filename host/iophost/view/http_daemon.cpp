// SPDX-License-Identifier: Apache-2.0
#include "view/http_daemon.h"

#include <microhttpd.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include "process/errors.h"
#include "view/serving_threads.h"

namespace iophost {

using Clock = std::chrono::steady_clock;

// A client's connection, and since when the request it sends has been arriving: from its
// opening, or the end of its last answer, until the whole request is in.
struct HttpDaemon::Connection {
  MHD_Connection* connection;
  Clock::time_point arriving_since;
  bool arriving = true;
};

// One request and its answer: the event loop's, but while a serving thread works out the
// answer, which hands it back by resuming the connection.
struct HttpDaemon::Exchange {
  HttpRequest request;
  bool too_large = false;
  bool answered = false;
  HttpAnswer answer;
};

// A request put aside until something changes, with its connection suspended.
struct HttpDaemon::Waiting {
  MHD_Connection* connection;
  Exchange* exchange;
  Clock::time_point since;
};

namespace {

HttpAnswer error_answer(int status, const std::string& message) {  // message: ours, plain ASCII
  return HttpAnswer{status, "application/json", "{\"error\":\"" + message + "\"}", {}};
}

HttpAnswer too_large(const HttpLimits& limits) {
  return error_answer(MHD_HTTP_CONTENT_TOO_LARGE, "the body is over " +
                                                      std::to_string(limits.most_body / 1024) +
                                                      " KB: the viewer takes at most " +
                                                      std::to_string(limits.most_body) + " bytes");
}

HttpAnswer answered_safely(const std::function<HttpAnswer(const HttpRequest&)>& answer,
                           const HttpRequest& request) {
  try {
    return answer(request);
  } catch (const std::bad_alloc&) {
    return error_answer(500, "out of memory");
  } catch (const std::exception&) {
    return error_answer(500, "the request failed");
  }
}

MHD_Result queue(MHD_Connection* connection, const HttpAnswer& answer) {
  MHD_Response* response = MHD_create_response_from_buffer(
      answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
  if (!response) return MHD_NO;  // the connection is closed
  bool headed = true;
  if (!answer.type.empty()) {
    headed = MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.type.c_str());
  }
  for (const auto& header : answer.headers) {
    headed =
        headed && MHD_add_response_header(response, header.first.c_str(), header.second.c_str());
  }
  const MHD_Result queued =
      headed ? MHD_queue_response(connection, static_cast<unsigned>(answer.status), response)
             : MHD_NO;
  MHD_destroy_response(response);
  return queued;
}

MHD_Result take_parameter(void* parameters, MHD_ValueKind, const char* name, const char* value) {
  static_cast<std::map<std::string, std::string>*>(parameters)
      ->emplace(name, value ? value : "");  // the first of a name stays
  return MHD_YES;
}

}  // namespace

struct HttpDaemonCalls {
  static void connection_notice(void* cls, MHD_Connection* connection, void** socket_context,
                                MHD_ConnectionNotificationCode code) {
    auto& daemon = *static_cast<HttpDaemon*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      auto* opened = new (std::nothrow) HttpDaemon::Connection{connection, Clock::now()};
      *socket_context = opened;
      if (opened) daemon.connections_.push_back(opened);
      return;
    }
    auto* closed = static_cast<HttpDaemon::Connection*>(*socket_context);
    daemon.connections_.erase(
        std::remove(daemon.connections_.begin(), daemon.connections_.end(), closed),
        daemon.connections_.end());
    delete closed;
  }

  static HttpDaemon::Connection* connection_of(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<HttpDaemon::Connection*>(info->socket_context) : nullptr;
  }

  static MHD_Result access(void* cls, MHD_Connection* connection, const char* url,
                           const char* method, const char*, const char* upload, size_t* upload_size,
                           void** request_context) {
    auto& daemon = *static_cast<HttpDaemon*>(cls);
    auto* exchange = static_cast<HttpDaemon::Exchange*>(*request_context);
    if (!exchange) {  // the request line and headers are in; the body, if any, is not
      exchange = new (std::nothrow) HttpDaemon::Exchange;
      if (!exchange) return MHD_NO;
      *request_context = exchange;
      exchange->request.method = method;
      exchange->request.path = url;
      MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, take_parameter,
                                &exchange->request.parameters);
      HttpAnswer refusal;
      if (daemon.routes_.refuse(exchange->request, refusal)) return queue(connection, refusal);
      const char* length =
          MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
      if (length && std::strtoull(length, nullptr, 10) > daemon.limits_.most_body) {
        return queue(connection, too_large(daemon.limits_));
      }
      return MHD_YES;
    }
    if (*upload_size != 0) {  // a piece of the body, chunked or not: kept up to the limit
      if (!exchange->too_large &&
          exchange->request.body.size() + *upload_size > daemon.limits_.most_body) {
        exchange->too_large = true;
        std::string().swap(exchange->request.body);
      }
      if (!exchange->too_large) exchange->request.body.append(upload, *upload_size);
      *upload_size = 0;
      return MHD_YES;
    }
    if (exchange->answered) return queue(connection, exchange->answer);
    if (exchange->too_large) return queue(connection, too_large(daemon.limits_));
    if (HttpDaemon::Connection* arriving = connection_of(connection)) arriving->arriving = false;
    if (daemon.routes_.waits && daemon.routes_.waits(exchange->request)) {
      MHD_suspend_connection(connection);
      daemon.waiting_.push_back(HttpDaemon::Waiting{connection, exchange, Clock::now()});
      return MHD_YES;
    }
    if (!daemon.threads_.threaded())
      return queue(connection, answered_safely(daemon.routes_.answer, exchange->request));
    MHD_suspend_connection(connection);
    const HttpRoutes& routes = daemon.routes_;
    const int wake = daemon.wake_;
    daemon.threads_.enqueue([&routes, connection, exchange, wake] {
      exchange->answer = answered_safely(routes.answer, exchange->request);
      exchange->answered = true;
      MHD_resume_connection(connection);  // the exchange is the event loop's again
      const uint64_t one = 1;
      (void)!write(wake, &one, sizeof one);  // a full count has woken the loop already
    });
    return MHD_YES;
  }

  static void completed(void*, MHD_Connection* connection, void** request_context,
                        MHD_RequestTerminationCode) {
    delete static_cast<HttpDaemon::Exchange*>(*request_context);
    *request_context = nullptr;
    if (HttpDaemon::Connection* idle = connection_of(connection)) {
      idle->arriving = true;
      idle->arriving_since = Clock::now();
    }
  }
};

HttpDaemon::HttpDaemon(int listening, HttpRoutes routes, ServingThreads& threads, HttpLimits limits)
    : routes_(std::move(routes)), threads_(threads), limits_(limits) {
  daemon_ = MHD_start_daemon(
      MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr, &HttpDaemonCalls::access, this,
      MHD_OPTION_LISTEN_SOCKET, listening, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      limits_.most_header_memory, MHD_OPTION_CONNECTION_LIMIT, limits_.most_connections,
      MHD_OPTION_CONNECTION_TIMEOUT, limits_.most_seconds, MHD_OPTION_NOTIFY_CONNECTION,
      &HttpDaemonCalls::connection_notice, this, MHD_OPTION_NOTIFY_COMPLETED,
      &HttpDaemonCalls::completed, this, MHD_OPTION_END);
  if (!daemon_) {
    close(listening);
    throw RunError("cannot start the viewer's server");
  }
  // The daemon looks at a connection resumed from another thread only in its next round: this
  // wakes the event loop for it.
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    MHD_stop_daemon(daemon_);
    throw RunError(std::string("cannot start the viewer's server: ") + std::strerror(errno));
  }
}

HttpDaemon::~HttpDaemon() {
  MHD_stop_daemon(daemon_);
  close(wake_);
}

void HttpDaemon::run() {
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD);
  if (!info) throw RunError("the viewer's server has no event loop");
  pollfd events[2] = {{info->epoll_fd, POLLIN, 0}, {wake_, POLLIN, 0}};
  for (;;) {
    // No longer than the daemon's own next deadline, and a quarter of a second for the
    // requests overdue.
    int wait = 250;
    MHD_UNSIGNED_LONG_LONG due = 0;
    if (MHD_get_timeout(daemon_, &due) == MHD_YES) {
      wait = static_cast<int>(std::min<MHD_UNSIGNED_LONG_LONG>(due, 250));
    }
    if (poll(events, 2, wait) < 0 && errno != EINTR) {
      throw RunError(std::string("the viewer's server stopped: ") + std::strerror(errno));
    }
    uint64_t woken = 0;
    if (events[1].revents & POLLIN) (void)!read(wake_, &woken, sizeof woken);
    if (MHD_run(daemon_) != MHD_YES) throw RunError("the viewer's server stopped");
    answer_waiting(woken_.exchange(false));
    close_overdue();
  }
}

void HttpDaemon::wake() {
  woken_ = true;
  const uint64_t one = 1;
  (void)!write(wake_, &one, sizeof one);
}

// The requests that wait: all of them once something changed, else those that waited longest.
void HttpDaemon::answer_waiting(bool all) {
  const Clock::time_point now = Clock::now();
  const auto due = [&](const Waiting& waiting) {
    return all || now - waiting.since > std::chrono::seconds(limits_.most_waiting_seconds);
  };
  bool resumed = false;
  for (const Waiting& waiting : waiting_) {
    if (!due(waiting)) continue;
    waiting.exchange->answer = answered_safely(routes_.answer_waiting, waiting.exchange->request);
    waiting.exchange->answered = true;
    MHD_resume_connection(waiting.connection);
    resumed = true;
  }
  waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(), due), waiting_.end());
  if (resumed) {  // the next round, at once
    const uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
  }
}

// A request still arriving after the time allowed (a client that trickles its headers or its
// body a byte at a time) is cut off: its socket is shut, which the event loop then closes. Only
// the event loop runs this, between its rounds, so no connection closes under it.
void HttpDaemon::close_overdue() {
  const Clock::time_point now = Clock::now();
  for (Connection* connection : connections_) {
    if (!connection->arriving ||
        now - connection->arriving_since <= std::chrono::seconds(limits_.most_seconds)) {
      continue;
    }
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection->connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info) shutdown(info->connect_fd, SHUT_RDWR);
    connection->arriving = false;
  }
}

}  // namespace iophost
