// Method 1's engines on a real photograph (the sample resources/winter.jpg,
// resampled to 1 MP and 24 MP): time per pixel, the same as a ratio to a plain
// copy of the image measured in this run, and the 16-bit engine's peak heap use.
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <ctime>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "bench_common.h"
#include "grid_mapping/filters.h"
#include "grid_mapping/grid_mapping.h"
#include "image/mbitmap.h"
#include "image/conversions.h"
#include "imaging/image_io.h"

namespace velmora {
namespace {

// Bilinear resampling of the photograph to width x height.
TIEBitmap Resampled(const TIEBitmap& src, int width, int height) {
  TIEBitmap out(width, height, TIEPixelFormat::ie24RGB);
  const double sx = static_cast<double>(src.Width()) / width, sy = static_cast<double>(src.Height()) / height;
  for (int y = 0; y < height; ++y) {
    const double fy = std::max(0.0, (y + 0.5) * sy - 0.5);
    const int y0 = std::min(static_cast<int>(fy), src.Height() - 1), y1 = std::min(y0 + 1, src.Height() - 1);
    const double wy = fy - y0;
    std::uint8_t* d = out.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      const double fx = std::max(0.0, (x + 0.5) * sx - 0.5);
      const int x0 = std::min(static_cast<int>(fx), src.Width() - 1), x1 = std::min(x0 + 1, src.Width() - 1);
      const double wx = fx - x0;
      for (int c = 0; c < 3; ++c) {
        const double v = (1 - wy) * ((1 - wx) * src.ScanLine(y0)[3 * x0 + c] + wx * src.ScanLine(y0)[3 * x1 + c]) +
                         wy * ((1 - wx) * src.ScanLine(y1)[3 * x0 + c] + wx * src.ScanLine(y1)[3 * x1 + c]);
        d[3 * x + c] = static_cast<std::uint8_t>(std::lround(v));
      }
    }
  }
  return out;
}

struct Images {
  TMBitmap image24;
  TIEBitmap image48;
};

// 0: 1 MP (1224 x 816), 1: 24 MP (6000 x 4000), both 3:2 like the photograph.
const Images& ImagesOfSize(int which) {
  static std::map<int, Images> cache;
  auto it = cache.find(which);
  if (it != cache.end()) return it->second;
  static TIEBitmap photo;
  if (photo.Empty()) {
    ImageParams params;
    LoadImageFile(SamplePhotograph().string(), photo, params);
  }
  const TIEBitmap sized = which == 0 ? Resampled(photo, 1224, 816) : Resampled(photo, 6000, 4000);
  Images images;
  IEBitmapToMBitmap(sized, images.image24);
  ToRGB48(sized, images.image48);
  return cache.emplace(which, std::move(images)).first->second;
}

std::map<std::string, double> copyNsPerPixel;  // per size and depth, from this run

// The copy's time per pixel, measured once per size and depth in this run.
double CopyNsPerPixel(int which, bool wide) {
  const std::string key = std::to_string(which) + (wide ? "w" : "n");
  auto it = copyNsPerPixel.find(key);
  if (it != copyNsPerPixel.end()) return it->second;
  const Images& images = ImagesOfSize(which);
  if (wide) {
    TIEBitmap target = images.image48;
    return copyNsPerPixel[key] = BestCopyNsPerPixel(images.image48, target, 5);
  }
  TMBitmap target = images.image24;
  return copyNsPerPixel[key] = BestCopyNsPerPixel(images.image24, target, 5);
}

void BM_GridMapping24(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const TMBitmap& source = ImagesOfSize(which).image24;
  const double copyNs = CopyNsPerPixel(which, false);
  TMBitmap target = source;
  double seconds = 0;
  for (auto _ : state) {
    const double start = CpuSeconds();
    if (!GridMapping24(source, target, 2, {}, {}, false, 5.0f, 3.0f, 3.0f, kSplineFilter, false, 100))
      state.SkipWithError("grid mapping failed");
    seconds += CpuSeconds() - start;
  }
  const double ns = seconds * 1e9 / state.iterations() / Pixels(source);
  state.counters["ns_per_pixel"] = ns;
  state.counters["x_copy"] = ns / copyNs;
  state.counters["copy_ns_per_pixel"] = copyNs;
}

void BM_GridMapping48(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const int cellWidth = static_cast<int>(state.range(1));
  const TIEBitmap& source = ImagesOfSize(which).image48;
  const double copyNs = CopyNsPerPixel(which, true);
  TIEBitmap target(source.Width(), source.Height(), TIEPixelFormat::ie48RGB);
  double seconds = 0;
  GridMapping48Stats stats;
  const std::size_t before = liveBytes.load();
  peakBytes.store(before);
  rusage usageBefore{}, usageAfter{};
  getrusage(RUSAGE_SELF, &usageBefore);
  for (auto _ : state) {
    const double start = CpuSeconds();
    if (!GridMapping48(source, target, cellWidth, {}, false, false, 1.0f, 5.0f, 3.0f, 3.0f, kSplineFilter, false, 5, &stats))
      state.SkipWithError("grid mapping failed");
    seconds += CpuSeconds() - start;
  }
  getrusage(RUSAGE_SELF, &usageAfter);
  const double ns = seconds * 1e9 / state.iterations() / (static_cast<double>(source.Width()) * source.Height());
  state.counters["ns_per_pixel"] = ns;
  state.counters["x_copy"] = ns / copyNs;
  state.counters["copy_ns_per_pixel"] = copyNs;
  // Heap the engine itself held at its peak (source and target are the caller's).
  state.counters["engine_peak_MiB"] = static_cast<double>(peakBytes.load() - before) / (1 << 20);
  state.counters["maxrss_delta_MiB"] = static_cast<double>(usageAfter.ru_maxrss - usageBefore.ru_maxrss) / 1024;
  state.counters["cell_rows_held"] = stats.maxCellRowsHeld;
}

BENCHMARK(BM_GridMapping24)->Arg(0)->ArgName("MP24")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridMapping24)->Arg(1)->ArgName("MP24")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GridMapping48)->Args({0, 100})->ArgNames({"MP24", "cell"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridMapping48)->Args({1, 100})->ArgNames({"MP24", "cell"})->Unit(benchmark::kMillisecond)->Iterations(2);
// Small cells: the per-cell analysis dominates (about 12 000 cells at 1 MP).
BENCHMARK(BM_GridMapping48)->Args({0, 10})->ArgNames({"MP24", "cell"})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
