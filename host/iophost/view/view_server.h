// SPDX-License-Identifier: Apache-2.0
// The viewer's HTTP server: its page and the JSON interface the page uses, on the loopback
// address only, for whoever holds the token.
#ifndef IOPHOST_VIEW_SERVER_H
#define IOPHOST_VIEW_SERVER_H

#include <memory>
#include <string>

#include "view/view_session.h"

namespace iophost {

class HttpDaemon;
struct HttpAnswer;
struct HttpRequest;
class ServingThreads;

class ViewServer {
 public:
  /// Serves `session` to requests that carry `token`, on `threads` threads (at most 8).
  ViewServer(ViewSession& session, std::string token, unsigned threads);
  ~ViewServer();

  /// Listens on 127.0.0.1:`port` (0: a free port) and returns the port; throws RunError when it
  /// cannot.
  int listen_on(unsigned port);

  /// Answers requests until the process ends; throws RunError should the server stop.
  void serve();

 private:
  bool refuse(const HttpRequest& head, HttpAnswer& answer) const;
  HttpAnswer answer(const HttpRequest& request);
  HttpAnswer route(const HttpRequest& request);
  bool waits(const HttpRequest& request) const;
  HttpAnswer changes_answer() const;
  HttpAnswer with_changes(HttpAnswer answer) const;

  ViewSession& session_;
  const std::string token_;
  std::unique_ptr<ServingThreads> serving_;
  std::unique_ptr<HttpDaemon> daemon_;  // once it listens
};

/// 128 random bits as hex.
std::string random_token();

/// Whether `given` is `token`, in a time that does not depend on where they differ.
bool token_matches(const std::string& given, const std::string& token);

}  // namespace iophost

#endif
