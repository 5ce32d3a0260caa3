// SPDX-License-Identifier: Apache-2.0
// The EXR codec's work as iophost's threads do it: the oldest frame's first, in the order asked
// within a frame, every task group ended, and on the caller's thread when no thread is left.
#include <gtest/gtest.h>

#include <IlmThreadPool.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "picture/codec_threads.h"

namespace iophost {
namespace {

namespace ilm = ILMTHREAD_NAMESPACE;

struct Log {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> done;
  bool released = false;
};

class Logged : public ilm::Task {
 public:
  Logged(ilm::TaskGroup* group, Log& log, std::string name, bool waits = false)
      : ilm::Task(group), log_(log), name_(std::move(name)), waits_(waits) {}
  void execute() override {
    std::unique_lock<std::mutex> lock(log_.mutex);
    if (waits_) log_.changed.wait(lock, [&] { return log_.released; });
    log_.done.push_back(name_);
  }

 private:
  Log& log_;
  std::string name_;
  bool waits_;
};

TEST(CodecThreads, ServeTheOldestFrameFirstAndEachFrameInOrder) {
  ilm::ThreadPool& pool = ilm::ThreadPool::globalThreadPool();
  pool.setNumThreads(1);
  exr_codec_serves_oldest_first();
  ASSERT_EQ(pool.numThreads(), 1);
  Log log;
  {
    ilm::TaskGroup group;
    // The one thread is kept busy while the two frames queue their work.
    ilm::ThreadPool::addGlobalTask(new Logged(&group, log, "first", true));
    auto queue = [&](long frame, const char* name) {
      std::thread([&, frame, name] {
        const CodecTurn turn(frame);
        for (int i = 1; i <= 3; ++i) {
          ilm::ThreadPool::addGlobalTask(new Logged(&group, log, name + std::to_string(i)));
        }
      }).join();
    };
    queue(7, "late");
    queue(2, "early");
    {
      std::lock_guard<std::mutex> lock(log.mutex);
      log.released = true;
    }
    log.changed.notify_all();
  }  // the group waits for all seven
  EXPECT_EQ(log.done, (std::vector<std::string>{"first", "early1", "early2", "early3", "late1",
                                                "late2", "late3"}));
}

TEST(CodecThreads, WithNoThreadTheCallerDoesTheWork) {
  ilm::ThreadPool& pool = ilm::ThreadPool::globalThreadPool();
  pool.setNumThreads(2);
  exr_codec_serves_oldest_first();
  pool.setNumThreads(0);
  EXPECT_EQ(pool.numThreads(), 0);
  Log log;
  {
    ilm::TaskGroup group;
    for (int i = 0; i < 3; ++i) {
      ilm::ThreadPool::addGlobalTask(new Logged(&group, log, std::to_string(i)));
    }
  }
  EXPECT_EQ(log.done, (std::vector<std::string>{"0", "1", "2"}));
  pool.setNumThreads(3);
  EXPECT_EQ(pool.numThreads(), 3);
}

}  // namespace
}  // namespace iophost
