// SPDX-License-Identifier: Apache-2.0
// How many frames iophost keeps in flight: as the threads allow, within a share of the memory.
#include <gtest/gtest.h>

#include "picture/oiio_description.h"
#include "sequence/frames_in_flight.h"

namespace iophost {
namespace {

TEST(FramesInFlight, FollowTheThreadsWithinTheMemory) {
  const double GiB = 1024.0 * 1024 * 1024;
  const struct {
    const char* name;
    unsigned requested, threads;
    long frames;
    double frame_bytes, memory;
    unsigned expected;
    unsigned threads_a_frame = kThreadsAFrame;
  } cases[] = {
      {"one per three threads", 0, 16, 100, 50e6, 24 * GiB, 5},
      {"one per five threads, for EXR alone", 0, 16, 100, 50e6, 24 * GiB, 3, kThreadsAnExrFrame},
      {"two for EXR alone at eight threads", 0, 8, 100, 50e6, 24 * GiB, 2, kThreadsAnExrFrame},
      {"two while one renders, at two threads", 0, 2, 100, 50e6, 24 * GiB, 2},
      {"one after the other, on one thread", 0, 1, 100, 50e6, 24 * GiB, 1},
      {"one for a single frame", 0, 1, 1, 50e6, 24 * GiB, 1},
      {"one when two do not fit", 0, 2, 100, 3 * GiB, 16 * GiB, 1},
      {"at most eight", 0, 128, 100, 50e6, 24 * GiB, 8},
      {"no more than the frames", 0, 16, 3, 50e6, 24 * GiB, 3},
      {"as asked", 12, 16, 100, 50e6, 24 * GiB, 12},
      {"a quarter of the memory: 4 GiB frames in 32 GiB", 0, 64, 100, 4 * GiB, 32 * GiB, 2},
      {"asked for more than the memory holds", 12, 16, 100, 1 * GiB, 8 * GiB, 2},
      {"a frame larger than the share still renders", 4, 16, 100, 10 * GiB, 8 * GiB, 1},
      {"headers unknown: the threads decide", 0, 16, 100, 0, 24 * GiB, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frames_in_flight(c.requested, c.threads, c.frames, c.frame_bytes, c.memory,
                               c.threads_a_frame),
              c.expected);
  }
}

TEST(FramesInFlight, AFrameHoldsItsFloatsExactCopiesAChunkAndTheNodesOutput) {
  const PictureSpec beauty = picture_spec(OIIO::ImageSpec(100, 50, 4, OIIO::TypeHalf));
  const PictureSpec ids = picture_spec(OIIO::ImageSpec(10, 10, 1, OIIO::TypeUInt32));
  const double floats = 100.0 * 50 * 4 * 4 + 10.0 * 10 * 4;
  const double exact = 10.0 * 10 * 4;                    // the 32-bit integers, as stored
  const double chunks = 100.0 * 50 * 8 + 10.0 * 10 * 4;  // all rows fit one chunk
  const double output = 100.0 * 50 * 4 * 4;              // the larger part's, as it renders
  EXPECT_EQ(frame_bytes({beauty, ids}), floats + exact + chunks + output);
}

}  // namespace
}  // namespace iophost

namespace iophost {
namespace {

// Frames take their memory as they are read, in frame order: a small first frame does not let
// large ones after it in beyond the limit.
TEST(FrameMemory, EachFrameTakesItsShareInFrameOrder) {
  FrameMemory memory(100);
  EXPECT_TRUE(memory.try_take(0, 1));    // a small first frame
  EXPECT_FALSE(memory.try_take(2, 60));  // not before frame 1
  EXPECT_TRUE(memory.try_take(1, 60));
  EXPECT_FALSE(memory.try_take(2, 60));  // 121 would not fit
  EXPECT_EQ(memory.held(), 61);
  memory.give_back(60);
  EXPECT_TRUE(memory.try_take(2, 60));
  EXPECT_TRUE(memory.try_take(3, 0));  // a skipped frame takes nothing, in its turn
  memory.give_back(1);
  memory.give_back(60);
  EXPECT_TRUE(memory.try_take(4, 500));  // alone, a frame larger than the limit still renders
  EXPECT_FALSE(memory.try_take(5, 1));
}

}  // namespace
}  // namespace iophost
