// SPDX-License-Identifier: Apache-2.0
// The row engine: classifying a row and filling its span.
//
// Defined here, inline, because the host calls it once per row of every tile: at short spans the
// cost of a call and its register saves is a fifth of the work, and inlined into the operator's
// pixel engine it is gone. Allocates nothing, takes no lock and keeps no state.
#ifndef SLATFALL_CORE_ROW_ENGINE_H
#define SLATFALL_CORE_ROW_ENGINE_H

#include <climits>
#include <cstddef>
#include <cstring>
#include <cwchar>

#include "blind_pattern.h"

namespace slatfall {

/// Whether row y falls on a marked phase of the pattern.
inline bool row_is_marked(const BlindParams& params, const BlindRows& blind_rows, int y) {
  const long long position = static_cast<long long>(y) + params.offset;
  const int period = effective_size(params.size);
  // Truncating: the sign of the position. A 32-bit division where the position fits (almost
  // always) costs a fraction of a 64-bit one, which weighs on short spans; the result is the same.
  const long long phase = position >= INT_MIN && position <= INT_MAX
                              ? static_cast<int>(position) % period
                              : position % period;
  if (params.even_distribution) return phase > 0 && phase < period / 2;
  return blind_rows.contains(phase);
}

/// One channel of a row span: samples addressed by the column number itself.
struct FillChannel {
  const float* input;
  float* output;
  unsigned colour_index;  ///< 0 to 3: the component of color this channel takes
};

namespace row_engine_detail {

static_assert(sizeof(wchar_t) == sizeof(float), "the fill writes floats as wide characters");

// g++ vectorises a plain loop over floats at -O3 too, but the C library's fill still wins (see
// the fill_row benchmarks against it): it picks the widest stores this processor has at run time.
inline void fill_span(float* out, std::size_t n, float value) {
  wchar_t pattern;
  std::memcpy(&pattern, &value, sizeof pattern);
  std::wmemset(reinterpret_cast<wchar_t*>(out), pattern, n);
}

inline float colour_component(const BlindParams& params, unsigned colour_index) {
  return colour_index < 4 ? params.color[colour_index] : 0.0f;
}

}  // namespace row_engine_detail

/// Whether row y takes the colour: its mark differs from reverse.
inline bool row_takes_colour(const BlindParams& params, const BlindRows& blind_rows, int y) {
  return row_is_marked(params, blind_rows, y) != params.reverse;
}

/// Writes columns x .. r - 1 of every channel's output: the channel's colour component where
/// `takes_colour`, else the input samples, bit for bit. A row's channels that come in several
/// calls share one decision, so that a table rebuilt between the calls cannot split the row.
inline void fill_row_span(const BlindParams& params, bool takes_colour, int x, int r,
                          const FillChannel* channels, std::size_t count) {
  if (x >= r) return;
  const std::size_t n = static_cast<std::size_t>(static_cast<long long>(r) - x);
  for (std::size_t i = 0; i < count; ++i) {
    const FillChannel& channel = channels[i];
    float* out = channel.output + x;
    if (takes_colour) {
      row_engine_detail::fill_span(
          out, n, row_engine_detail::colour_component(params, channel.colour_index));
    } else if (channel.input != channel.output) {
      // memmove, not memcpy: a host may hand rows whose storage overlaps.
      std::memmove(out, channel.input + x, n * sizeof(float));
    }
  }
}

/// fill_row_span() of row y, deciding it there.
inline void fill_row(const BlindParams& params, const BlindRows& blind_rows, int y, int x, int r,
                     const FillChannel* channels, std::size_t count) {
  fill_row_span(params, row_takes_colour(params, blind_rows, y), x, r, channels, count);
}

}  // namespace slatfall

#endif  // SLATFALL_CORE_ROW_ENGINE_H
