// Classifying a row and filling its span.
#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "blind_pattern.h"

namespace slatfall {

namespace {

static_assert(sizeof(wchar_t) == sizeof(float), "the fill writes floats as wide characters");

// g++ vectorises a plain loop over floats at -O3 too, but the C library's fill still wins (see
// the fill_row benchmarks against it): it picks the widest stores this processor has at run time.
void fill_span(float* out, std::size_t n, float value) {
  wchar_t pattern;
  std::memcpy(&pattern, &value, sizeof pattern);
  std::wmemset(reinterpret_cast<wchar_t*>(out), pattern, n);
}

float colour_component(const BlindParams& params, unsigned colour_index) {
  return colour_index < 4 ? params.color[colour_index] : 0.0f;
}

}  // namespace

bool row_is_marked(const BlindParams& params, const BlindRows& blind_rows, int y) {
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

void fill_row(const BlindParams& params, const BlindRows& blind_rows, int y, int x, int r,
              const FillChannel* channels, std::size_t count) {
  if (x >= r) return;
  const std::size_t n = static_cast<std::size_t>(static_cast<long long>(r) - x);
  const bool takes_colour = row_is_marked(params, blind_rows, y) != params.reverse;
  for (std::size_t i = 0; i < count; ++i) {
    const FillChannel& channel = channels[i];
    float* out = channel.output + x;
    if (takes_colour) {
      fill_span(out, n, colour_component(params, channel.colour_index));
    } else if (channel.input != channel.output) {
      // memmove, not memcpy: a host may hand rows whose storage overlaps.
      std::memmove(out, channel.input + x, n * sizeof(float));
    }
  }
}

}  // namespace slatfall
