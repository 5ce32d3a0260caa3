// SPDX-License-Identifier: Apache-2.0
#include "view/view_server.h"

#include <sys/random.h>

#include <httplib.h>
#include <cerrno>
#include <cstring>

#include "animation/decimal_number.h"
#include "host_node.h"
#include "process/errors.h"
#include "view/serving_threads.h"
#include "view/view_errors.h"
#include "view/view_page.h"

namespace iophost {

namespace {

// Enough for any panel's values; more is no request of the page's.
const size_t kMostBody = 64 * 1024;
// Requests answered at once; more wait their turn.
const size_t kMostServingThreads = 8;

void answer_json(httplib::Response& response, int status, const nlohmann::ordered_json& body) {
  response.status = status;
  response.set_content(body.dump(), "application/json");
}

void answer_error(httplib::Response& response, int status, const std::string& message) {
  answer_json(response, status, nlohmann::ordered_json{{"error", message}});
}

// A query parameter as a whole number; `fallback` when the request has none.
long long whole_parameter(const httplib::Request& request, const char* name, long long fallback) {
  if (!request.has_param(name)) return fallback;
  const std::string text = request.get_param_value(name);
  long long value = 0;
  if (parse_whole_number(text, value) != Parsed::kNumber) {
    throw ViewRequestError(std::string(name) + " takes a whole number, not '" + text + "'");
  }
  return value;
}

long frame_parameter(const httplib::Request& request, ViewSession& session) {
  const long long frame = whole_parameter(request, "frame", session.first_frame());
  if (frame < -999999999 || frame > 999999999) {
    throw ViewRequestError("frame " + std::to_string(frame) + " is no frame number");
  }
  session.check_frame(static_cast<long>(frame));
  return static_cast<long>(frame);
}

DisplayChoice display_choice(const httplib::Request& request) {
  DisplayChoice choice;
  if (request.has_param("scale")) {
    const std::string text = request.get_param_value("scale");
    float scale = 0;
    if (parse_float_number(text, scale) != Parsed::kNumber || !(scale > 0) || scale > 1) {
      throw ViewRequestError("scale takes a number above 0 and at most 1, not '" + text + "'");
    }
    choice.scale = scale;
  }
  if (request.has_param("channel")) choice.channel = request.get_param_value("channel");
  return choice;
}

bool which_parameter(const httplib::Request& request) {
  const std::string which = request.has_param("which") ? request.get_param_value("which") : "out";
  if (which != "out" && which != "in") {
    throw ViewRequestError("which takes out or in, not '" + which + "'");
  }
  return which == "out";
}

// Runs `answer`, telling what it throws as the status it deserves.
void answering(httplib::Response& response, const std::function<void()>& answer) {
  try {
    answer();
  } catch (const UsageError& e) {
    answer_error(response, 400, e.what());
  } catch (const ViewRequestError& e) {
    answer_error(response, 400, e.what());
  } catch (const NodeError& e) {  // the node refused a change: the request's value
    answer_error(response, 400, e.what());
  } catch (const StaleRender& e) {
    answer_error(response, 409, e.what());
  } catch (const std::bad_alloc&) {
    answer_error(response, 500, "out of memory");
  } catch (const std::exception& e) {
    answer_error(response, 500, e.what());
  }
}

}  // namespace

std::string random_token() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw RunError(std::string("cannot make a token: ") + std::strerror(errno));
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

bool token_matches(const std::string& given, const std::string& token) {
  unsigned char differ = given.size() == token.size() ? 0 : 1;
  for (size_t i = 0; i < token.size(); ++i) {
    differ |= static_cast<unsigned char>(token[i] ^ (i < given.size() ? given[i] : 0));
  }
  return differ == 0;
}

ViewServer::ViewServer(ViewSession& session, std::string token, unsigned threads)
    : session_(session), token_(std::move(token)), server_(std::make_unique<httplib::Server>()) {
  serving_ = std::make_unique<ServingThreads>(
      std::max<size_t>(1, std::min<size_t>(threads, kMostServingThreads)));
  server_->new_task_queue = [this] { return serving_.release(); };  // the server's, once
  server_->set_payload_max_length(kMostBody);
  server_->set_read_timeout(5);
  server_->set_write_timeout(5);
  server_->set_keep_alive_timeout(5);
  route();
}

ViewServer::~ViewServer() = default;

void ViewServer::route() {
  httplib::Server& server = *server_;
  server.set_pre_routing_handler([this](const httplib::Request& request,
                                        httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Referrer-Policy", "no-referrer");
    const std::string given = request.has_param("token") ? request.get_param_value("token") : "";
    if (!token_matches(given, token_)) {
      answer_error(response, 403, "this page needs the token of the address iophost printed");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.body.empty()) {
      answer_error(response, response.status, "no such page: " + std::to_string(response.status));
    }
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        answer_error(response, 500, "the request failed");
      });
  auto page = [this](const char* type, std::string (*text)(const std::string&)) {
    return [this, type, text](const httplib::Request&, httplib::Response& response) {
      response.set_header("Content-Security-Policy",
                          "default-src 'none'; script-src 'self'; style-src 'self'; "
                          "img-src 'self' blob: data:; connect-src 'self' blob:");
      response.set_content(text(token_), type);
    };
  };
  server.Get("/", page("text/html; charset=utf-8", view_page_html));
  server.Get("/view.js", page("text/javascript; charset=utf-8", view_page_script));
  server.Get("/view.css", page("text/css; charset=utf-8", view_page_style));
  server.Get("/api/panel", [this](const httplib::Request& request, httplib::Response& response) {
    answering(response, [&] {
      answer_json(response, 200, session_.panel(frame_parameter(request, session_)));
    });
  });
  server.Post("/api/knobs", [this](const httplib::Request& request, httplib::Response& response) {
    answering(response, [&] {
      const long frame = frame_parameter(request, session_);
      nlohmann::json values;
      try {
        values = nlohmann::json::parse(request.body);
      } catch (const nlohmann::json::exception& e) {
        throw ViewRequestError(std::string("the body is not JSON: ") + e.what());
      }
      answer_json(response, 200, session_.set_knobs(values, frame));
    });
  });
  server.Get("/api/frame", [this](const httplib::Request& request, httplib::Response& response) {
    answering(response, [&] {
      const long frame = frame_parameter(request, session_);
      const DisplayPicture picture =
          session_.display(frame, which_parameter(request), display_choice(request));
      response.set_content(png_of(picture), "image/png");
    });
  });
  server.Get("/api/pixel", [this](const httplib::Request& request, httplib::Response& response) {
    answering(response, [&] {
      const long frame = frame_parameter(request, session_);
      if (!request.has_param("x") || !request.has_param("y")) {
        throw ViewRequestError("a pixel is asked for by x and y");
      }
      answer_json(response, 200,
                  session_.pixel(frame, whole_parameter(request, "x", 0),
                                 whole_parameter(request, "y", 0)));
    });
  });
  server.Get("/api/picture", [this](const httplib::Request& request, httplib::Response& response) {
    answering(response, [&] {
      answer_json(response, 200, session_.picture(frame_parameter(request, session_)));
    });
  });
  server.Get("/api/command", [this](const httplib::Request&, httplib::Response& response) {
    answering(response, [&] {
      answer_json(response, 200, nlohmann::ordered_json{{"command", session_.command_line()}});
    });
  });
}

int ViewServer::listen_on(unsigned port) {
  if (port == 0) {
    const int bound = server_->bind_to_any_port("127.0.0.1");
    if (bound <= 0) throw RunError("cannot listen on 127.0.0.1: no port is free");
    return bound;
  }
  if (!server_->bind_to_port("127.0.0.1", static_cast<int>(port))) {
    throw RunError("cannot listen on 127.0.0.1:" + std::to_string(port) +
                   ": the port is in use, or not one this user may take");
  }
  return static_cast<int>(port);
}

void ViewServer::serve() {
  if (!server_->listen_after_bind()) throw RunError("the viewer's server stopped");
  throw RunError("the viewer's server stopped");
}

}  // namespace iophost
