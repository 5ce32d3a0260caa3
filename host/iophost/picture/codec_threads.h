// SPDX-License-Identifier: Apache-2.0
// The EXR codec's threads, serving the oldest frame first: with the codec's own first-come
// order, the frames in flight share its threads evenly, finish reading together, wait in turn
// for the node, then all encode, while nothing decodes; served by age, one frame after another
// comes through, and the younger ones fill the threads the oldest leaves idle.
#ifndef IOPHOST_PICTURE_CODEC_THREADS_H
#define IOPHOST_PICTURE_CODEC_THREADS_H

namespace iophost {

/// Hands the EXR codec's work to threads of iophost's, as many as the codec is set to have.
/// Call it once, from the main thread, before any file is read or written.
void exr_codec_serves_oldest_first();

/// While one lives, what the codec does for this thread comes before what it does for threads
/// with a later `frame` (its place in the run); within one frame, in the order asked.
class CodecTurn {
 public:
  explicit CodecTurn(long frame);
  ~CodecTurn();
  CodecTurn(const CodecTurn&) = delete;
  CodecTurn& operator=(const CodecTurn&) = delete;

 private:
  long before_;
};

}  // namespace iophost

#endif
