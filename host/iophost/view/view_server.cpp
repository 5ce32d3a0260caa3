// SPDX-License-Identifier: Apache-2.0
#include "view/view_server.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "animation/decimal_number.h"
#include "host_node.h"
#include "process/errors.h"
#include "view/http_daemon.h"
#include "view/loopback_listener.h"
#include "view/serving_threads.h"
#include "view/view_errors.h"
#include "view/view_page.h"

namespace iophost {

namespace {

// Enough for any panel's values, as JSON or as a form would send it; more is no request of the
// page's.
const size_t kMostBody = 64 * 1024;
// Requests answered at once; more wait their turn.
const size_t kMostServingThreads = 8;

HttpAnswer json_answer(int status, const nlohmann::ordered_json& body) {
  // A request's bad bytes quoted in an error are told as replacement characters.
  return HttpAnswer{status,
                    "application/json",
                    body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    {}};
}

HttpAnswer error_answer(int status, const std::string& message) {
  return json_answer(status, nlohmann::ordered_json{{"error", message}});
}

// A query parameter as a whole number; `fallback` when the request has none.
long long whole_parameter(const HttpRequest& request, const char* name, long long fallback) {
  if (!request.has(name)) return fallback;
  const std::string text = request.get(name);
  long long value = 0;
  if (parse_whole_number(text, value) != Parsed::kNumber) {
    throw ViewRequestError(std::string(name) + " takes a whole number, not '" + text + "'");
  }
  return value;
}

// A request without a frame gets the session's first. The range is checked before the cast, as
// nine digits fit a long of 32 bits too, and check_frame then throws for a frame the viewer does
// not show.
long frame_parameter(const HttpRequest& request, ViewSession& session) {
  const long long frame = whole_parameter(request, "frame", session.first_frame());
  if (frame < -999999999 || frame > 999999999) {
    throw ViewRequestError("frame " + std::to_string(frame) + " is no frame number");
  }
  session.check_frame(static_cast<long>(frame));
  return static_cast<long>(frame);
}

// The fallback stands in only for a parameter left out; one that is there but does not parse is an
// error.
float float_parameter(const HttpRequest& request, const char* name, float fallback) {
  if (!request.has(name)) return fallback;
  const std::string text = request.get(name);
  float value = 0;
  if (parse_float_number(text, value) != Parsed::kNumber) {
    throw ViewRequestError(std::string(name) + " takes a number, not '" + text + "'");
  }
  return value;
}

DisplayChoice display_choice(const HttpRequest& request, const ViewSession& session) {
  DisplayChoice choice;
  DisplayLook look;
  look.display = request.get("display");
  look.view = request.get("view");
  look.exposure = float_parameter(request, "exposure", 0);
  look.gamma = float_parameter(request, "gamma", 1);
  // The look is resolved by the session before it is stored, so the display and view names left
  // empty by a request go through the same path as those it gives.
  choice.look = session.resolved(look);
  if (request.has("scale")) {
    const std::string text = request.get("scale");
    float scale = 0;
    // Written as !(scale > 0) so that a NaN is refused too; scale <= 0 would be false for it and
    // let it through.
    if (parse_float_number(text, scale) != Parsed::kNumber || !(scale > 0) || scale > 1) {
      throw ViewRequestError("scale takes a number above 0 and at most 1, not '" + text + "'");
    }
    choice.scale = scale;
  }
  if (request.has("channel")) choice.channel = request.get("channel");
  return choice;
}

Shown which_parameter(const HttpRequest& request) {
  const std::string which = request.has("which") ? request.get("which") : "out";
  if (which == "out") return Shown::kOut;
  if (which == "in") return Shown::kIn;
  if (which == "mask") return Shown::kMask;
  throw ViewRequestError("which takes out, in or mask, not '" + which + "'");
}

// The parser's exception is turned into a ViewRequestError, which answering() tells as 400; left
// alone it would reach the last handler there and be told as 500.
nlohmann::json json_body(const HttpRequest& request) {
  try {
    return nlohmann::json::parse(request.body);
  } catch (const nlohmann::json::exception& e) {
    throw ViewRequestError(std::string("the body is not JSON: ") + e.what());
  }
}

// Runs `answer`, telling what it throws as the status it deserves.
HttpAnswer answering(const std::function<HttpAnswer()>& answer) {
  // The handlers go from the particular to the general: ViewRequestError and bad_alloc are
  // std::exceptions as well, so that handler must stay last. What the request got wrong is 400,
  // everything else 500.
  try {
    return answer();
  } catch (const UsageError& e) {
    return error_answer(400, e.what());
  } catch (const ViewRequestError& e) {
    return error_answer(400, e.what());
  } catch (const NodeError& e) {  // the node refused a change: the request's value
    return error_answer(400, e.what());
  } catch (const std::bad_alloc&) {
    return error_answer(500, "out of memory");
  } catch (const std::exception& e) {
    return error_answer(500, e.what());
  }
}

// no-store because the same address gives another picture once a knob changes. no-referrer because
// the page's address carries the token, which a browser could otherwise send along as the
// referrer.
void add_common_headers(HttpAnswer& answer) {
  answer.headers.emplace_back("Cache-Control", "no-store");
  answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
  answer.headers.emplace_back("Referrer-Policy", "no-referrer");
}

}  // namespace

// Sixteen bytes from the kernel become 32 hex digits. getrandom may give fewer bytes than asked or
// be interrupted by a signal, so the loop goes on from `got` until the array is full.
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
    // The high four bits come first: the byte 0xa7 is written "a7".
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

// Every character of `token` is looked at and the differences are gathered with OR, with no early
// return. A length that differs sets `differ` from the start, so "abcd" against "abc" fails
// although its first three characters agree; a shorter `given` is read as zeros past its end.
bool token_matches(const std::string& given, const std::string& token) {
  unsigned char differ = given.size() == token.size() ? 0 : 1;
  for (size_t i = 0; i < token.size(); ++i) {
    differ |= static_cast<unsigned char>(token[i] ^ (i < given.size() ? given[i] : 0));
  }
  return differ == 0;
}

// The thread count is held between 1 and 8: a budget of 0 still asks for one thread, and 20 gives
// 8.
ViewServer::ViewServer(ViewSession& session, std::string token, unsigned threads)
    : session_(session),
      token_(std::move(token)),
      serving_(std::make_unique<ServingThreads>(
          std::max<size_t>(1, std::min<size_t>(threads, kMostServingThreads)))) {}

// Defaulted here and not in the header, where ServingThreads and HttpDaemon are only declared and
// unique_ptr could not delete them. Members go in reverse order, so daemon_ ends before the
// serving_ it was given.
ViewServer::~ViewServer() = default;

// True means refused, with `answer` filled in; false lets the request go on and leaves `answer`
// alone. The common headers are added here because a refusal does not pass through answer().
bool ViewServer::refuse(const HttpRequest& head, HttpAnswer& answer) const {
  if (token_matches(head.get("token"), token_)) return false;
  answer = error_answer(403, "this page needs the token of the address iophost printed");
  add_common_headers(answer);
  return true;
}

HttpAnswer ViewServer::answer(const HttpRequest& request) {
  HttpAnswer answer = route(request);
  add_common_headers(answer);
  return answer;
}

// GET /api/changes?since=N waits, holding no thread, until the changes stored are not N.
bool ViewServer::waits(const HttpRequest& request) const {
  if (request.method != "GET" || request.path != "/api/changes" || !request.has("since")) {
    return false;
  }
  long long since = 0;
  // With 3 changes stored, since=3 waits and since=2 is answered at once. The sign is tested
  // before the cast, which would turn -1 into a huge count. A value that does not parse does not
  // wait either, so route() gets to report it.
  return parse_whole_number(request.get("since"), since) == Parsed::kNumber && since >= 0 &&
         static_cast<unsigned long long>(since) == session_.changes();
}

// A change's answer says the count of changes it made, so that its page knows the change
// GET /api/changes tells of as its own.
HttpAnswer ViewServer::with_changes(HttpAnswer answer) const {
  answer.headers.emplace_back("X-Changes", std::to_string(session_.changes()));
  return answer;
}

HttpAnswer ViewServer::changes_answer() const {
  HttpAnswer answer = json_answer(200, nlohmann::ordered_json{{"changes", session_.changes()}});
  add_common_headers(answer);
  return answer;
}

// Method and path must both match exactly; a known path asked for with another method falls
// through to the 404 at the end. The branches that use the session run inside answering(), so what
// the session throws becomes an error answer.
HttpAnswer ViewServer::route(const HttpRequest& request) {
  const bool get = request.method == "GET", post = request.method == "POST";
  const auto page = [this](const char* type, std::string (*text)(const std::string&)) {
    HttpAnswer answer{200, type, text(token_), {}};
    // The policy allows script and style only as files from this server: inline ones added to the
    // page would not run. Pictures may also come from blob: and data: addresses.
    answer.headers.emplace_back("Content-Security-Policy",
                                "default-src 'none'; script-src 'self'; style-src 'self'; "
                                "img-src 'self' blob: data:; connect-src 'self' blob:");
    return answer;
  };
  if (get && request.path == "/") return page("text/html; charset=utf-8", view_page_html);
  if (get && request.path == "/view.js")
    return page("text/javascript; charset=utf-8", view_page_script);
  if (get && request.path == "/view.css") return page("text/css; charset=utf-8", view_page_style);
  if (get && request.path == "/api/panel") {
    return answering(
        [&] { return json_answer(200, session_.panel(frame_parameter(request, session_))); });
  }
  if (post && request.path == "/api/knobs") {
    return answering([&] {
      // The frame is checked before the body is parsed or any knob touched, so a request for a
      // frame not shown changes nothing.
      const long frame = frame_parameter(request, session_);
      return with_changes(json_answer(200, session_.set_knobs(json_body(request), frame)));
    });
  }
  if (post && request.path == "/api/keys") {
    return answering([&] {
      const long frame = frame_parameter(request, session_);
      return with_changes(json_answer(200, session_.set_keys(json_body(request), frame)));
    });
  }
  if (get && request.path == "/api/changes") {
    return answering([&] {
      whole_parameter(request, "since", 0);  // a bad one is told
      return changes_answer();
    });
  }
  if (get && request.path == "/api/frame") {
    return answering([&] {
      const long frame = frame_parameter(request, session_);
      const std::shared_ptr<const std::string> png =
          session_.png(frame, which_parameter(request), display_choice(request, session_));
      // The answer takes its own copy of the bytes, as the session may hold the shared string for
      // the next request.
      return HttpAnswer{200, "image/png", *png, {}};
    });
  }
  if (get && request.path == "/api/pixel") {
    return answering([&] {
      const long frame = frame_parameter(request, session_);
      // Both are asked for by name first, because whole_parameter would read a missing one as 0
      // and tell of the wrong pixel.
      if (!request.has("x") || !request.has("y")) {
        throw ViewRequestError("a pixel is asked for by x and y");
      }
      return json_answer(200, session_.pixel(frame, whole_parameter(request, "x", 0),
                                             whole_parameter(request, "y", 0)));
    });
  }
  if (get && request.path == "/api/picture") {
    return answering(
        [&] { return json_answer(200, session_.picture(frame_parameter(request, session_))); });
  }
  if (get && request.path == "/api/colour") {
    return answering([&] { return json_answer(200, session_.colour_choices()); });
  }
  if (get && request.path == "/api/command") {
    return answering([&] {
      return json_answer(200, nlohmann::ordered_json{{"command", session_.command_line()}});
    });
  }
  return error_answer(404, "no such page: " + request.method + " " + request.path);
}

// The handlers hold `this`, so the server must stay where it is for as long as the daemon may call
// them. Answers to waiting requests come from changes_answer() directly and not through route().
int ViewServer::listen_on(unsigned port) {
  const LoopbackListener listener = listen_on_loopback(port);
  HttpRoutes routes;
  routes.refuse = [this](const HttpRequest& head, HttpAnswer& answer) {
    return refuse(head, answer);
  };
  routes.answer = [this](const HttpRequest& request) { return answer(request); };
  routes.waits = [this](const HttpRequest& request) { return waits(request); };
  routes.answer_waiting = [this](const HttpRequest&) { return changes_answer(); };
  HttpLimits limits;
  limits.most_body = kMostBody;
  daemon_ = std::make_unique<HttpDaemon>(listener.socket, std::move(routes), *serving_, limits);
  // Set only once daemon_ exists, since the callback uses it without a check.
  session_.when_changed([this] { daemon_->wake(); });
  return listener.port;
}

void ViewServer::serve() {
  // listen_on() must have succeeded before this: until then daemon_ is null.
  daemon_->run();
}

}  // namespace iophost
