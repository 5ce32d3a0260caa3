// SPDX-License-Identifier: Apache-2.0
// The EXR codec's pool of threads, which also converts the rows between a file's samples and
// the node's planes: a run's decoding, encoding and converting share its --threads, so that the
// conversions of one frame do not run beside the codec's full pool on another.
#ifndef IOPHOST_CODEC_THREADS_H
#define IOPHOST_CODEC_THREADS_H

#include <functional>

namespace iophost {

/// Sizes the pool, whatever format the run reads first: `threads` threads, or none where they
/// cannot all start (a task cap that took what the run counted on), the callers then working
/// on their own. Says whether they started.
bool set_codec_threads(unsigned threads);

/// Calls `row(j)` for j = 0 .. rows - 1 on the codec's threads, the caller waiting (on it alone
/// with no pool thread); the first exception thrown is thrown again here, once every call has
/// returned. Not to be called from a task of the pool.
void for_each_row(int rows, const std::function<void(int)>& row);

}  // namespace iophost

#endif
