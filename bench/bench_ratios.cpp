// SPDX-License-Identifier: Apache-2.0
// Prints the ratios the project tracks from Google Benchmark JSON files: Slatfall against the
// machine's copy and fill, against a passthrough node, and against the copy bandwidth.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace {

// A field absent from the JSON stays 0, and rate() and time() in main treat a zero denominator as
// a missing result.
struct Measure {
  double real_time = 0, bytes_per_second = 0;  // from wall time
};

// Adds the medians of one file to those already read.
void read_medians(const std::string& path, std::map<std::string, Measure>& medians) {
  std::ifstream in(path);
  // A file that cannot be opened or is not valid JSON throws here, and main turns the exception
  // into its error message and status 1.
  const nlohmann::json doc = nlohmann::json::parse(in);
  for (const auto& b : doc.at("benchmarks")) {
    const bool aggregate = b.value("run_type", "") == "aggregate";
    if (aggregate && b.value("aggregate_name", "") != "median") continue;
    // The run name carries no aggregate suffix, so a median and the single runs behind it share
    // one key.
    const std::string name = b.value("run_name", b.at("name").get<std::string>());
    // A single run only fills an empty slot, so results without repetitions still count. A median
    // overwrites whatever is there, even one from an earlier file.
    if (!aggregate && medians.count(name)) continue;
    Measure m;
    m.real_time = b.at("real_time").get<double>();
    // Both times of an entry share a unit, which cancels in the quotient: cpu 2 and real 8 turn a
    // reported 400 bytes/s into 100.
    const double cpu = b.at("cpu_time").get<double>();
    // Rates from wall time: on several threads the benchmark's own CPU time is only its share.
    m.bytes_per_second =
        b.value("bytes_per_second", 0.0) * (m.real_time > 0 ? cpu / m.real_time : 0);
    medians[name] = m;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: bench_ratios RESULTS.json...\n";
    return 2;
  }
  std::map<std::string, Measure> m;
  for (int i = 1; i < argc; ++i) {
    try {
      read_medians(argv[i], m);
    } catch (const std::exception& e) {
      std::cerr << "bench_ratios: cannot read " << argv[i] << ": " << e.what() << "\n";
      return 1;
    }
  }
  // The frame benchmarks put the same number in their names, so a results file from a machine with
  // another thread count finds no match. The call may return 0, hence the floor of 1.
  const std::string all = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
  // Returns -1 when either name is missing or the denominator is 0. No real ratio is negative, so
  // the report loop can tell the two apart. Testing count() first keeps operator[] from inserting
  // empty entries.
  auto rate = [&](const std::string& a, const std::string& b) {
    return m.count(a) && m.count(b) && m[b].bytes_per_second > 0
               ? m[a].bytes_per_second / m[b].bytes_per_second
               : -1.0;
  };
  // real_time is in the unit its benchmark was registered with, so both names must use the same
  // one.
  auto time = [&](const std::string& a, const std::string& b) {
    return m.count(a) && m.count(b) && m[b].real_time > 0 ? m[a].real_time / m[b].real_time : -1.0;
  };
  // A ratio and the range it should fall in.
  struct Row {
    std::string what;
    double value;
    double lowest, highest;
  };
  // Marks a row without an upper bound. The report compares it with ==, so rows must use this
  // constant itself.
  const double kAny = 1e300;
  std::vector<Row> rows;
  for (const char* kind : {"copy", "colour"}) {
    for (const char* n : {"64", "2048", "8192"}) {
      rows.push_back({std::string("fill_row ") + kind + " " + n + " / baseline",
                      rate(std::string("BM_FillRow/") + kind + "/" + n,
                           std::string("BM_Baseline/") + kind + "/" + n),
                      std::string(n) == "64" ? 0.8 : 0.9, kAny});
    }
  }
  // The cost must not depend on the table's length, so the ratio is bounded on both sides of 1.
  rows.push_back({"row_is_marked uneven, time n=2^31-1 / n=5",
                  time("BM_RowIsMarked/uneven/2147483647", "BM_RowIsMarked/uneven/5"), 0.9, 1.1});
  rows.push_back(
      {"rebuild, time n=2^31-1 / n=5", time("BM_Rebuild/2147483647", "BM_Rebuild/5"), 0.9, 1.1});
  // With one hardware thread both passes are "1" and the row appears twice.
  for (const std::string& t : {std::string("1"), all}) {
    rows.push_back({"frame slatfall / passthrough, " + t + " threads",
                    rate("BM_RenderFrame/slatfall/" + t, "BM_RenderFrame/passthrough/" + t), 0.95,
                    kAny});
  }
  rows.push_back({"frame slatfall / copy bandwidth, " + all + " threads",
                  rate("BM_RenderFrame/slatfall/" + all, "BM_Bandwidth/copy/" + all), 0.7, kAny});
  rows.push_back({"frame, wrapper's defaults / operator alone, time, " + all + " threads",
                  time("BM_RenderFrame/slatfall/" + all, "BM_RenderFrame/bare/" + all), 0, 1.03});
  rows.push_back({"frame with mask and mix 0.5, time / defaults, " + all + " threads",
                  time("BM_RenderFrame/masked/" + all, "BM_RenderFrame/slatfall/" + all), 0, 2.0});

  std::printf("%-48s %9s  %s\n", "ratio (medians)", "measured", "target");
  int missed = 0;
  for (const Row& r : rows) {
    char target[32];
    if (r.highest == kAny) {
      std::snprintf(target, sizeof target, ">= %g", r.lowest);
    } else {
      std::snprintf(target, sizeof target, "%g to %g", r.lowest, r.highest);
    }
    // A missing result counts as a missed target, so an incomplete run cannot report success.
    if (r.value < 0) {
      std::printf("%-48s %9s  %s  MISSED\n", r.what.c_str(), "missing", target);
      ++missed;
      continue;
    }
    const bool met = r.value >= r.lowest && r.value <= r.highest;
    std::printf("%-48s %9.3f  %s%s\n", r.what.c_str(), r.value, target, met ? "" : "  MISSED");
    missed += met ? 0 : 1;
  }
  // The second format has no conversion, and printf ignores the surplus argument. Missed targets
  // do not change the exit status.
  std::printf(missed ? "%d target(s) missed.\n" : "All targets are met.\n", missed);
  return 0;
}
