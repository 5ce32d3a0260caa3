// SPDX-License-Identifier: Apache-2.0
// --log-format json: every line on standard error is one JSON object a pipeline can read, from
// the start of the run to its summary, however the run ends.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "iophost_run.h"
#include "slatfall_credit.h"

namespace iophost_test {
namespace {

using nlohmann::json;

// Every line parsed; a line that is no JSON object fails the test.
std::vector<json> events_of(const std::string& err) {
  std::vector<json> events;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    // With exceptions off, a line that does not parse gives a discarded value, which is no object,
    // so the check below reports it and the remaining lines are still read.
    json event = json::parse(line, nullptr, false);
    EXPECT_TRUE(event.is_object()) << "not a JSON object: " << line;
    if (!event.is_object()) continue;
    // Looking up a missing key in a non-const object adds it as null, so an absent "event" fails
    // this check, and each event returned has the key that of_kind looks up.
    EXPECT_TRUE(event["event"].is_string()) << line;
    // "2026-12-19T03:14:15.926Z"
    const std::string time = event.value("time", "");
    EXPECT_EQ(time.size(), 24u) << line;
    // Positions 10, 19 and 23 of the 24 characters hold the T, the dot and the Z; joined they must
    // read "T.Z". The digits are not checked.
    EXPECT_EQ(time.substr(10, 1) + time.substr(19, 1) + time.substr(23), "T.Z") << line;
    events.push_back(event);
  }
  return events;
}

// Keeps the order of the lines, so the tests can match frame events to frame numbers by index. The
// lookup is on a const object, where a missing key is undefined behaviour: pass only what
// events_of returned.
std::vector<json> of_kind(const std::vector<json>& events, const std::string& kind) {
  std::vector<json> found;
  for (const json& e : events) {
    if (e["event"] == kind) found.push_back(e);
  }
  return found;
}

class JsonLog : public ::testing::Test {
 protected:
  ScratchDir dir;
  // Gives each test in.1.exr to in.3.exr, small enough to render quickly; tests that need a fourth
  // frame or a long run add their own files.
  void SetUp() override {
    for (int f = 1; f <= 3; ++f) {
      write_test_picture(dir / ("in." + std::to_string(f) + ".exr"),
                         OIIO::ImageSpec(32, 24, 4, OIIO::TypeHalf));
    }
  }
};

TEST_F(JsonLog, TellsTheStartEachFrameAndTheSummary) {
  // Frame 2 is there already, and skipped; frame 4 is no picture, and fails the run.
  ASSERT_EQ(iophost({"render", "Slatfall", dir / "in.2.exr", dir / "out.2.exr"}).status, 0);
  write_bytes(dir / "in.4.exr", "not a picture\n");
  const RunResult run = iophost({"render", "Slatfall", dir / "in.#.exr", dir / "out.#.exr",
                                 "--frames", "1-4", "--skip-existing", "--log-format", "json"});
  // One failed frame is enough for exit status 1, though the frames around it are written.
  EXPECT_EQ(run.status, 1);
  const std::vector<json> events = events_of(run.err);
  // Fatal, unlike the EXPECTs: front() and back() below need events to be there.
  ASSERT_GE(events.size(), 3u) << run.err;

  const json& start = events.front();
  EXPECT_EQ(start["event"], "start");
  EXPECT_EQ(start["iophost"], SLATFALL_VERSION);
  ASSERT_EQ(start["modules"].size(), 1u) << run.err;
  EXPECT_EQ(start["modules"][0]["path"], SLATFALL_MODULE);
  EXPECT_EQ(start["modules"][0]["version"], SLATFALL_VERSION);
  EXPECT_NE(start["command_line"].get<std::string>().find("--frames 1-4 --skip-existing"),
            std::string::npos);
  EXPECT_FALSE(start["host"].get<std::string>().empty());
  EXPECT_GT(start["pid"].get<int>(), 0);

  const std::vector<json> frames = of_kind(events, "frame");
  // Fatal too, as the loop indexes four entries. They must come in frame order, each compared with
  // the status at the same place in the list.
  ASSERT_EQ(frames.size(), 4u) << run.err;
  const char* statuses[] = {"written", "skipped", "written", "failed"};
  for (int f = 1; f <= 4; ++f) {
    SCOPED_TRACE(f);
    const json& frame = frames[static_cast<size_t>(f - 1)];
    EXPECT_EQ(frame["frame"], f);
    EXPECT_EQ(frame["in"], dir / ("in." + std::to_string(f) + ".exr"));
    EXPECT_EQ(frame["out"], dir / ("out." + std::to_string(f) + ".exr"));
    EXPECT_EQ(frame["status"], statuses[f - 1]);
    // Only frame 2, which was skipped, has no time to tell.
    EXPECT_EQ(frame.contains("seconds"), f != 2);
    if (f != 2) {
      EXPECT_GE(frame["seconds"].get<double>(), 0.0);
    }
  }
  EXPECT_NE(frames[3]["error"].get<std::string>().find("in.4.exr"), std::string::npos);
  // The failed frame is told twice: in its frame event, with the reason, and in one error event of
  // its own.
  ASSERT_EQ(of_kind(events, "error").size(), 1u) << run.err;

  const json& summary = events.back();
  EXPECT_EQ(summary["event"], "summary");
  EXPECT_EQ(summary["outcome"], "failed");
  EXPECT_EQ(summary["exit_status"], 1);
  // Counts all frames asked for, whatever became of them: 2 written + 1 skipped + 1 failed.
  EXPECT_EQ(summary["frames"], 4);
  EXPECT_EQ(summary["written"], 2);
  EXPECT_EQ(summary["skipped"], 1);
  EXPECT_EQ(summary["failed"], 1);
  EXPECT_GT(summary["wall_seconds"].get<double>(), 0.0);
  // A floor that also guards the unit: a peak of 50 MB told in kilobytes would be about 50,000 and
  // fail.
  EXPECT_GT(summary["peak_memory_bytes"].get<double>(), 1e6);
}

// Usage errors, a still, a crash: each line JSON, and the last a summary unless it crashed.
// Under a Slurm array job every event names the job, the task and the task's run, so that a
// collector merging many tasks' lines can tell them apart; outside one, none does.
TEST_F(JsonLog, EachEventOfAFarmTaskNamesItsJobTaskAndRun) {
  const std::vector<std::string> args = {"render",          "Slatfall", dir / "in.#.exr",
                                         dir / "out.#.exr", "--frames", "1-3",
                                         "--log-format",    "json"};
  // The two job ids differ on purpose: "job" must be the array's 77, which all its tasks share,
  // not this task's own 90. The values are compared as strings, not numbers.
  const RunResult task = iophost(
      args, "SLURM_JOB_ID=90 SLURM_ARRAY_JOB_ID=77 SLURM_ARRAY_TASK_ID=4 SLURM_RESTART_COUNT=2");
  ASSERT_EQ(task.status, 0) << task.err;
  const std::vector<json> events = events_of(task.err);
  ASSERT_EQ(events.size(), 5u) << task.err;  // start, three frames, summary
  for (const json& e : events) {
    EXPECT_EQ(e["job"], "77") << e;
    EXPECT_EQ(e["task"], "4") << e;
    EXPECT_EQ(e["run"], "2") << e;
  }
  // Unsets the variables rather than relying on their absence, so that the test also holds when it
  // is itself run within a Slurm job.
  const RunResult alone = iophost(args, "env -u SLURM_JOB_ID -u SLURM_ARRAY_JOB_ID");
  for (const json& e : events_of(alone.err)) EXPECT_FALSE(e.contains("job")) << e;
}

TEST_F(JsonLog, EndsWithTheSummaryWhateverEndsTheRun) {
  // Status 2 stands for a usage error, 0 for success and 128 + SIGSEGV, 139 on Linux, for the
  // crash. An empty `said` accepts any event of its kind, as for the still, whose frame event
  // needs no message.
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* kind;  // an event that must be there, with this in its message
    const char* said;
    const char* outcome;  // of the summary; null: no summary
  } cases[] = {
      {"an unknown knob",
       {"render", "Slatfall", dir / "in.1.exr", dir / "a.exr", "--set", "nope=1"},
       2,
       "error",
       "has no knob 'nope'",
       "failed"},
      {"a bad frame list, before anything is loaded",
       {"render", "Slatfall", dir / "in.#.exr", dir / "b.#.exr", "--frames", "3-x"},
       2,
       "error",
       "3-x",
       "failed"},
      {"a still, completed",
       {"render", "Slatfall", dir / "in.1.exr", dir / "c.exr"},
       0,
       "frame",
       "",
       "completed"},
      {"a crashing node",
       {"--plugin", FAULTY_MODULE, "render", "CrashesWhileRendering", dir / "in.1.exr",
        dir / "d.exr"},
       128 + SIGSEGV,
       "error",
       "node CrashesWhileRendering crashed while rendering",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--log-format", "json"});
    // For the crash, `exec` puts the program in the shell's place, so that iophost() sees the
    // signal itself and makes 128 + its number from it.
    const RunResult run = iophost(args, std::string(c.status > 128 ? "exec " : ""));
    EXPECT_EQ(run.status, c.status) << run.err;
    const std::vector<json> events = events_of(run.err);
    ASSERT_FALSE(events.empty());
    bool told = false;
    for (const json& e : of_kind(events, c.kind)) {
      // One matching event is enough. value() supplies "" where an event has no message, instead
      // of throwing.
      told = told || e.value("message", "").find(c.said) != std::string::npos || *c.said == 0;
    }
    EXPECT_TRUE(told) << run.err;
    const std::vector<json> summaries = of_kind(events, "summary");
    EXPECT_EQ(summaries.size(), c.outcome ? 1u : 0u) << run.err;
    // After a crash there is no summary to look at, and if one is missing by mistake, the check
    // above has already said so.
    if (!c.outcome || summaries.empty()) continue;
    EXPECT_EQ(events.back()["event"], "summary") << run.err;
    EXPECT_EQ(events.back()["outcome"], c.outcome);
    EXPECT_EQ(events.back()["exit_status"], c.status);
  }
}

TEST_F(JsonLog, EndsWithTheSummaryOfAnInterruptedRun) {
  write_test_picture(dir / "big.1.exr", OIIO::ImageSpec(600, 400, 4, OIIO::TypeFloat));
  for (int f = 2; f <= 400; ++f) {
    // The link's target is relative to its own directory, so all 400 frames read one real picture
    // and setup stays cheap while the run is long enough to interrupt.
    std::filesystem::create_symlink("big.1.exr", dir / ("big." + std::to_string(f) + ".exr"));
  }
  const std::string err = dir / "err";
  const pid_t child = start_iophost({"render", "Slatfall", dir / "big.#.exr", dir / "out.#.exr",
                                     "--frames", "1-400", "--log-format", "json"},
                                    err);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The first finished frame shows that the run is under way, and makes the "at least 1 written"
  // below certain. With 400 frames to do, the signal should arrive long before the last.
  while (!std::filesystem::exists(dir / "out.1.exr") &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The run must die by the signal itself, not exit with 143; the summary, written before that,
  // tells 143 as its exit_status.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  const std::string said = read_bytes(err);
  const std::vector<json> events = events_of(said);
  ASSERT_GE(events.size(), 3u) << said;
  // Frames written before the signal may be told before or after the error, never after the
  // summary.
  bool interrupted = false;
  for (const json& e : of_kind(events, "error")) {
    // rfind from position 0 matches only at the start of the message, so this is a test for a
    // prefix.
    interrupted = interrupted || e["message"].get<std::string>().rfind(
                                     "interrupted by SIGTERM while making ", 0) == 0;
  }
  EXPECT_TRUE(interrupted) << said;
  const json& summary = events.back();
  ASSERT_EQ(summary["event"], "summary") << said;
  EXPECT_EQ(summary["outcome"], "interrupted");
  EXPECT_EQ(summary["exit_status"], 128 + SIGTERM);
  EXPECT_EQ(summary["frames"], 400);
  // Frames the run never finished have no event, and here none is skipped or failed, so the frame
  // events and the written count must agree. Interrupted after 30 frames, the run tells 400
  // frames, 30 written and 30 frame events.
  EXPECT_EQ(summary["written"].get<long>(), static_cast<long>(of_kind(events, "frame").size()));
  EXPECT_GE(summary["written"].get<long>(), 1);
  EXPECT_EQ(summary["failed"], 0);
}

}  // namespace
}  // namespace iophost_test
