// SPDX-License-Identifier: Apache-2.0
#include "view/view_command.h"

#include <iostream>
#include <memory>

#include "process/console.h"
#include "process/interruption.h"
#include "sequence/frame_sequence.h"
#include "view/view_server.h"
#include "view/view_session.h"

namespace iophost {

int run_view(const CommandLine& cl, const ThreadShares& threads) {
  check_frame_pattern(cl.operands[1], "IN");
  if (!cl.mask.empty()) check_frame_pattern(cl.mask, "--mask");
  // Standard output carries the address alone: what the node prints goes to standard error.
  std::unique_ptr<ViewSession> made;
  {
    StdoutToStderr quiet;
    made = std::make_unique<ViewSession>(cl, threads.render);
  }
  ViewSession& session = *made;
  const std::string token = random_token();
  // The server's threads are of the run's budget, beside the node's: a task cap leaves it
  // fewer, never one that cannot start.
  const unsigned serving = threads.workers < 0 ? 8u : static_cast<unsigned>(threads.workers);
  ViewServer served(session, token, serving);
  // A node or a library that calls exit() while a picture renders ends the viewer in one line.
  end_cleanly_on_exit(3 * threads.render + serving + 2);
  const int port = served.listen_on(cl.port);
  // Interrupting the viewer is how it ends: said so, not as a failure.
  end_interruptions_with("the viewer stopped");
  std::cout << "http://127.0.0.1:" << port << "/?token=" << token << std::endl;
  say_line("iophost: viewing " + cl.operands[0] + " over " + cl.operands[1] +
           " at the address above, until interrupted (Ctrl-C)");
  StdoutToStderr quiet_while_serving;
  served.serve();
  return 1;
}

}  // namespace iophost
