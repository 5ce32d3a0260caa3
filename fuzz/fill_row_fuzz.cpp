// SPDX-License-Identifier: Apache-2.0
// Differential fuzz target: random parameters, rows, spans and channel lists through the core,
// compared bit for bit with the plain model of the test tree.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plain_blinds.h"
#include "row_engine.h"

namespace {

// The longest table the plain model builds entry by entry.
const int64_t kPlainTableLimit = 1 << 16;

// Picks one of four ranges: small values, where rows and periods meet often, the edges of 32 bits,
// a middle range, and everything. Once the input bytes run out, the provider returns the lowest
// value of a range, so short inputs still work.
int32_t draw_int(FuzzedDataProvider& data) {
  switch (data.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return data.ConsumeIntegralInRange<int32_t>(-40, 40);
    case 1:
      return data.PickValueInArray({INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX - 1, INT_MAX});
    case 2:
      return data.ConsumeIntegralInRange<int32_t>(-100000, 100000);
    default:
      return data.ConsumeIntegral<int32_t>();
  }
}

// Half the draws are whole numbers, which as grow give percentages below 0 and above 100. The rest
// are raw bit patterns, so NaNs, infinities and subnormals occur too.
float draw_float(FuzzedDataProvider& data) {
  if (data.ConsumeBool()) return static_cast<float>(data.ConsumeIntegralInRange<int>(-300, 300));
  uint32_t bits = data.ConsumeIntegral<uint32_t>();
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The abort is what makes libFuzzer report the input as a crash and keep it.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "core and plain model differ: %s\n", what);
  std::abort();
}

}  // namespace

// Compares in stages: table length, then the row's mark, then the filled samples, so a failure
// names the earliest stage that differs. The order of the draws gives the input bytes their
// meaning, and changing it changes what saved inputs test.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t length) {
  FuzzedDataProvider data(bytes, length);

  slatfall::BlindParams params;
  for (float& c : params.color) c = draw_float(data);
  params.size = draw_int(data);
  params.grow = draw_float(data);
  params.offset = draw_int(data);
  params.reverse = data.ConsumeBool();
  params.even_distribution = data.ConsumeBool();
  const int32_t y = draw_int(data);
  const int32_t x = draw_int(data);
  // Widths of 0 and below give empty or inverted spans, for which nothing may be written.
  const int32_t width = data.ConsumeIntegralInRange<int32_t>(-3, 40);
  // Summed in 64 bits because x may be INT_MAX. Spans whose end does not fit in 32 bits are
  // dropped.
  const int64_t r64 = static_cast<int64_t>(x) + width;
  if (r64 < INT_MIN || r64 > INT_MAX) return 0;
  const int32_t r = static_cast<int32_t>(r64);

  plain::Params model;
  std::memcpy(model.color, params.color, sizeof model.color);
  model.size = params.size;
  model.grow = params.grow;
  model.offset = params.offset;
  model.reverse = params.reverse;
  model.even_distribution = params.even_distribution;

  slatfall::BlindRows rows;
  rebuild_blind_rows(params.grow, params.size, rows);
  const std::vector<int32_t> plain_table = plain::table(params.grow, params.size, kPlainTableLimit);
  // A table shorter than the limit was not cut off; one that reached it is whole only if the
  // core's count agrees. Size INT_MAX with grow 100 gives a count of 2147483647, far beyond the
  // limit.
  const bool table_complete = plain_table.size() < static_cast<size_t>(kPlainTableLimit) ||
                              static_cast<size_t>(rows.count()) == plain_table.size();
  if (table_complete && static_cast<size_t>(rows.count()) != plain_table.size())
    fail("table length");
  // Uneven mode looks phases up in the table, so a cut one cannot judge them. Even mode does not
  // read it and goes on.
  if (!params.even_distribution && !table_complete) return 0;

  if (slatfall::row_is_marked(params, rows, y) != plain::marked(model, plain_table, y)) {
    fail("row_is_marked");
  }

  // Each channel: its own input and output, or one storage for both; some colour index.
  const size_t count = data.ConsumeIntegralInRange<size_t>(0, 6);
  const size_t columns = width > 0 ? static_cast<size_t>(width) : 0;
  const size_t margin = 2;  // columns on both sides that must keep their values
  // Width 3 gives a stride of 7: channel 1 owns elements 7 to 13, and its columns x to r - 1 are
  // elements 9 to 11.
  const size_t stride = columns + 2 * margin;
  std::vector<float> inputs(count * stride), outputs(count * stride), expected(count * stride);
  std::vector<slatfall::FillChannel> channels(count);
  for (size_t i = 0; i < count; ++i) {
    for (size_t c = 0; c < stride; ++c) {
      inputs[i * stride + c] = draw_float(data);
      outputs[i * stride + c] = draw_float(data);
    }
    const bool in_place = data.ConsumeBool();
    // Indices 4 and 5 reach the case without a colour component, which must give 0.0.
    const uint32_t colour_index = data.ConsumeIntegralInRange<uint32_t>(0, 5);
    // Pointers addressed by the column itself, as a host's rows are.
    float* out_origin = outputs.data() + i * stride + margin - x;
    const float* in_origin = in_place ? out_origin : inputs.data() + i * stride + margin - x;
    channels[i] = slatfall::FillChannel{in_origin, out_origin, colour_index};
  }
  // Copied after every output is drawn and before fill_row runs, so both sides start from the same
  // samples, margins included.
  expected = outputs;
  for (size_t i = 0; i < count; ++i) {
    float* exp_origin = expected.data() + i * stride + margin - x;
    // An in-place channel must read from the model's own buffer, as its input is the storage being
    // filled.
    const float* in_origin = channels[i].input == channels[i].output
                                 ? exp_origin
                                 : inputs.data() + i * stride + margin - x;
    plain::fill(model, plain_table, y, x, r, in_origin, exp_origin, channels[i].colour_index);
  }

  slatfall::fill_row(params, rows, y, x, r, channels.data(), channels.size());
  // With no channels the buffers are empty and there is nothing to compare. Comparing bytes lets
  // equal NaNs match, tells 0.0 from -0.0, and catches writes into the margins.
  if (!outputs.empty() &&
      std::memcmp(outputs.data(), expected.data(), outputs.size() * sizeof(float)) != 0) {
    fail("fill_row");
  }
  return 0;
}
