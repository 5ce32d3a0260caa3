// SPDX-License-Identifier: Apache-2.0
// Rows converted on the codec's threads: each once, never more at once than the pool has
// threads and never on the caller beside them (which would make --threads N take N + 1 cores),
// on the caller alone with a pool of no thread or one whose threads could not start, and the
// first failure told once all are done.
#include <gtest/gtest.h>

#include <OpenEXR/IlmThreadPool.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "picture/codec_threads.h"

namespace iophost {
namespace {

// Puts the pool back as the other tests found it.
class CodecThreads : public ::testing::Test {
 protected:
  void TearDown() override { set_codec_threads(found_); }

  const unsigned found_ =
      static_cast<unsigned>(IlmThread::ThreadPool::globalThreadPool().numThreads());
};

// What the rows of one for_each_row() call did.
struct RowsSeen {
  std::vector<std::atomic<int>> calls;
  std::atomic<int> running{0};
  std::atomic<int> most_at_once{0};
  std::mutex mutex;
  std::set<std::thread::id> threads;  // under mutex

  explicit RowsSeen(int rows) : calls(static_cast<size_t>(rows)) {}

  void row(int j) {
    const int now = ++running;
    int most = most_at_once;
    while (now > most && !most_at_once.compare_exchange_weak(most, now)) {
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      threads.insert(std::this_thread::get_id());
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // long enough to overlap
    ++calls[static_cast<size_t>(j)];
    --running;
  }
};

TEST_F(CodecThreads, RowsRunOnThePoolAloneEachOnce) {
  for (unsigned pool : {1u, 3u}) {
    SCOPED_TRACE(pool);
    set_codec_threads(pool);
    RowsSeen seen(240);
    for_each_row(240, [&](int j) { seen.row(j); });
    for (const std::atomic<int>& calls : seen.calls) EXPECT_EQ(calls, 1);
    EXPECT_LE(seen.most_at_once, static_cast<int>(pool));
    EXPECT_EQ(seen.threads.count(std::this_thread::get_id()), 0u);
    EXPECT_LE(seen.threads.size(), pool);
  }
  // Three threads of 240 rows of 200 µs each: they did overlap, or the bound above tells nothing.
  set_codec_threads(3);
  RowsSeen seen(240);
  for_each_row(240, [&](int j) { seen.row(j); });
  EXPECT_GT(seen.most_at_once, 1);
}

TEST_F(CodecThreads, APoolOfNoThreadLeavesTheRowsToTheCaller) {
  set_codec_threads(0);
  RowsSeen seen(50);
  for_each_row(50, [&](int j) { seen.row(j); });
  for (const std::atomic<int>& calls : seen.calls) EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen.threads, std::set<std::thread::id>{std::this_thread::get_id()});
  for_each_row(0, [](int) { FAIL() << "no row to call"; });
}

// What a child that may start no thread sees of a pool of four: an exit status, 0 when the
// rows were converted on the child's own thread. It never returns into the test.
[[noreturn]] void convert_where_no_thread_starts(uid_t uid) {
  int status = 0;
  try {
    const rlimit one{1, 1};
    if (setrlimit(RLIMIT_NPROC, &one) != 0 || setresuid(uid, uid, uid) != 0) _exit(2);
    if (set_codec_threads(4)) _exit(3);
    if (IlmThread::ThreadPool::globalThreadPool().numThreads() != 0) _exit(4);
    int called = 0;
    for_each_row(20, [&](int) { ++called; });  // on this thread alone, or it races
    status = called == 20 ? 0 : 5;
  } catch (...) {
    status = 6;
  }
  _exit(status);
}

// As a user id no account has, allowed one task: no thread of the pool can start, and the rows
// are converted on the caller. In a child, which the limit and the user then bind alone.
TEST_F(CodecThreads, APoolWhoseThreadsCannotStartLeavesTheRowsToTheCaller) {
  if (geteuid() != 0) GTEST_SKIP() << "becoming a user of no account needs root";
  uid_t uid = 60000;
  while (getpwuid(uid)) ++uid;
  set_codec_threads(0);  // no thread of the pool's for the child to miss
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) convert_where_no_thread_starts(uid);
  int status = 0;
  pid_t ended = 0;
  for (int tenth = 0; tenth < 600 && ended == 0; ++tenth) {
    ended = waitpid(child, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the child hung";
  }
  ASSERT_EQ(ended, child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no limit, 3: the threads started, 4: left in the pool, "
                                       "5: rows missed, 6: threw";
}

TEST_F(CodecThreads, TheFirstFailureIsThrownOnceEveryRowHasReturned) {
  set_codec_threads(4);
  std::atomic<int> running{0};
  std::atomic<int> still_running_at_throw{-1};
  try {
    for_each_row(400, [&](int j) {
      ++running;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      --running;
      if (j == 17) throw std::runtime_error("row 17");
    });
    ADD_FAILURE() << "nothing was thrown";
  } catch (const std::runtime_error& e) {
    still_running_at_throw = running.load();
    EXPECT_STREQ(e.what(), "row 17");
  }
  EXPECT_EQ(still_running_at_throw, 0);
}

}  // namespace
}  // namespace iophost
