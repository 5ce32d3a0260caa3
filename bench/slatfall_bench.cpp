// SPDX-License-Identifier: Apache-2.0
// Slatfall's row path against the machine's own copy and fill, and whole frames through the
// host's engine path against a passthrough operator and the machine's copy bandwidth.
#include <benchmark/benchmark.h>

#include <climits>
#include <cstring>
#include <cwchar>
#include <memory>
#include <thread>
#include <vector>

#include "DDImage/NukeWrapper.h"
#include "frame_renderer.h"
#include "host_node.h"
#include "passthrough_op.h"
#include "planar_image.h"
#include "plugin_loader.h"
#include "row_engine.h"

namespace {

const unsigned kChannels = 4;
const int kFrameWidth = 3840, kFrameHeight = 2160;

struct Spans {
  std::vector<float> in, out;
  slatfall::FillChannel channels[kChannels];
  explicit Spans(size_t n) : in(n * kChannels, 0.5f), out(n * kChannels, 0.0f) {
    for (unsigned c = 0; c < kChannels; ++c) {
      channels[c] = {in.data() + c * n, out.data() + c * n, c};
    }
  }
};

// Row 1 copies and row 0 takes the colour, with the default parameters. fill_row is inline, so
// every argument is hidden from the compiler on each call: it classifies the row and walks the
// channels as it does in the operator, where none of them is known.
void BM_FillRow(benchmark::State& state, int y) {
  int n = static_cast<int>(state.range(0));
  Spans spans(static_cast<size_t>(n));
  slatfall::BlindParams params;
  slatfall::BlindRows rows;
  std::size_t count = kChannels;
  for (auto _ : state) {
    benchmark::DoNotOptimize(params);
    benchmark::DoNotOptimize(rows);
    benchmark::DoNotOptimize(y);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(count);
    slatfall::fill_row(params, rows, y, 0, n, spans.channels, count);
    benchmark::DoNotOptimize(spans.out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * n * kChannels * int64_t(sizeof(float)));
}
BENCHMARK_CAPTURE(BM_FillRow, copy, 1)->Arg(64)->Arg(2048)->Arg(8192);
BENCHMARK_CAPTURE(BM_FillRow, colour, 0)->Arg(64)->Arg(2048)->Arg(8192);

void BM_Baseline(benchmark::State& state, bool copy) {
  const size_t n = static_cast<size_t>(state.range(0));
  Spans spans(n);
  const float colour = 0.25f;
  wchar_t pattern;
  std::memcpy(&pattern, &colour, sizeof pattern);
  for (auto _ : state) {
    for (const slatfall::FillChannel& c : spans.channels) {
      if (copy) {
        std::memcpy(c.output, c.input, n * sizeof(float));
      } else {
        std::wmemset(reinterpret_cast<wchar_t*>(c.output), pattern, n);
      }
    }
    benchmark::DoNotOptimize(spans.out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * kChannels * int64_t(sizeof(float)));
}
BENCHMARK_CAPTURE(BM_Baseline, copy, true)->Arg(64)->Arg(2048)->Arg(8192);
BENCHMARK_CAPTURE(BM_Baseline, colour, false)->Arg(64)->Arg(2048)->Arg(8192);

// Each iteration does a batch of calls, so that the timer's own noise stays small beside it.
const int kBatch = 1024;

void BM_RowIsMarked(benchmark::State& state, bool even) {
  slatfall::BlindParams params;
  params.size = INT_MAX;
  params.even_distribution = even;
  slatfall::BlindRows rows;
  if (!even) rows.set_count(static_cast<int>(state.range(0)));
  int y = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(params);
    benchmark::DoNotOptimize(rows);
    int marked = 0;
    for (int i = 0; i < kBatch; ++i) {
      marked += slatfall::row_is_marked(params, rows, y);
      y = (y + 7919) & 0xffffff;
    }
    benchmark::DoNotOptimize(marked);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetBytesProcessed(state.iterations() * kBatch * int64_t(sizeof(int)));
}
BENCHMARK_CAPTURE(BM_RowIsMarked, even, true);
BENCHMARK_CAPTURE(BM_RowIsMarked, uneven, false)->Arg(5)->Arg(INT_MAX);

void BM_Rebuild(benchmark::State& state) {
  // grow 100 % of a size n gives the count n.
  const int size = static_cast<int>(state.range(0));
  slatfall::BlindRows rows;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      slatfall::rebuild_blind_rows(100.0f, size, rows);
      benchmark::DoNotOptimize(rows);
    }
  }
  if (rows.count() != size) state.SkipWithError("wrong count");
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetBytesProcessed(state.iterations() * kBatch * int64_t(sizeof(int)));
}
BENCHMARK(BM_Rebuild)->Arg(5)->Arg(INT_MAX);

// One 4K frame of four float channels: the node's input, and the frame it renders into.
struct Frame {
  std::unique_ptr<iophost::PlanarImage> source, target;
  Frame() {
    DD::Image::IopInfo info;
    info.r = info.format_width = kFrameWidth;
    info.t = info.format_height = kFrameHeight;
    info.channels = DD::Image::ChannelSet(DD::Image::Mask_RGBA);
    source.reset(new iophost::PlanarImage(info));
    target.reset(new iophost::PlanarImage(info));
  }
  static int64_t bytes() { return int64_t(kFrameWidth) * kFrameHeight * kChannels * 4; }
};

DD::Image::Iop* slatfall_node() {
  static iophost::HostNode node(iophost::load_plugin(SLATFALL_MODULE).classes.at(0)->name);
  return &node.op();
}

unsigned thread_count(const benchmark::State& state) {
  return static_cast<unsigned>(state.range(0));
}

void render_frames(benchmark::State& state, DD::Image::Iop& node) {
  Frame frame;
  node.set_input(frame.source.get());
  node.validate();
  for (auto _ : state) iophost::render_frame(node, *frame.target, thread_count(state));
  state.SetBytesProcessed(state.iterations() * Frame::bytes());
}

void BM_RenderFrame_slatfall(benchmark::State& state) {
  render_frames(state, *slatfall_node());
}

// The same frame through a second node with the wrapper's controls at work: a mask (every
// sample 0.5) and mix 0.5, so that every sample is blended.
void BM_RenderFrame_masked(benchmark::State& state) {
  static iophost::HostNode node(iophost::load_plugin(SLATFALL_MODULE).classes.at(0)->name);
  DD::Image::IopInfo info;
  info.r = info.format_width = kFrameWidth;
  info.t = info.format_height = kFrameHeight;
  info.channels = DD::Image::ChannelSet(DD::Image::Chan_Alpha);
  iophost::PlanarImage mask(info);
  for (int y = 0; y < kFrameHeight; ++y) {
    float* row = mask.row(DD::Image::Chan_Alpha, y);
    for (int x = 0; x < kFrameWidth; ++x) row[x] = 0.5f;
  }
  node.edit(node.knob("mix"), iophost::all_components(0.5));
  node.op().set_input(1, &mask);
  render_frames(state, node.op());
  node.op().set_input(1, nullptr);
}

// The operator alone, without the host's wrapper: what the wrapper's defaults must not cost.
void BM_RenderFrame_bare(benchmark::State& state) {
  render_frames(state, *static_cast<DD::Image::NukeWrapper*>(slatfall_node())->wrapped());
}

void BM_RenderFrame_passthrough(benchmark::State& state) {
  PassthroughOp op;
  render_frames(state, op);
}

void BM_Bandwidth_copy(benchmark::State& state) {
  Frame frame;
  const unsigned threads = thread_count(state);
  const size_t plane = size_t(kFrameWidth) * kFrameHeight;
  for (auto _ : state) {
    auto copy_share = [&](unsigned t) {
      const size_t first = plane * t / threads, last = plane * (t + 1) / threads;
      for (DD::Image::Channel z = DD::Image::Chan_Red; z <= DD::Image::Chan_Alpha;
           z = static_cast<DD::Image::Channel>(z + 1)) {
        std::memcpy(frame.target->row(z, 0) + first, frame.source->row(z, 0) + first,
                    (last - first) * sizeof(float));
      }
    };
    // As in the frame render, the benchmark's own thread copies one share.
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(copy_share, t);
    copy_share(0);
    for (std::thread& t : pool) t.join();
  }
  state.SetBytesProcessed(state.iterations() * Frame::bytes());
}

void register_frame_benchmarks() {
  const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int threads : {1, all}) {
    benchmark::RegisterBenchmark("BM_RenderFrame/slatfall", BM_RenderFrame_slatfall)
        ->Arg(threads)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_RenderFrame/passthrough", BM_RenderFrame_passthrough)
        ->Arg(threads)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Bandwidth/copy", BM_Bandwidth_copy)
        ->Arg(threads)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BM_RenderFrame/masked", BM_RenderFrame_masked)
      ->Arg(all)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_RenderFrame/bare", BM_RenderFrame_bare)
      ->Arg(all)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  register_frame_benchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
