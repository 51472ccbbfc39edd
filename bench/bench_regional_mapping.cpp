// Method 2 (regional mapping) on a real photograph (the sample
// resources/winter.jpg, scaled to 1 MP and 24 MP): the CPU time of each stage
// of a run, per pixel and as a ratio to a plain copy of the image measured in
// this run, the heap each stage holds at its peak, the whole run through the
// workflow and velmora-cli on the 24 MP file. A table follows the benchmarks.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>

#include "bench_common.h"
#include "image/conversions.h"
#include "image/isb.h"
#include "image/levels.h"
#include "image/mbitmap.h"
#include "imaging/image_io.h"
#include "regional_mapping/contours.h"
#include "regional_mapping/distance_map.h"
#include "regional_mapping/mask_model.h"
#include "regional_mapping/normalize.h"
#include "regional_mapping/region_levels.h"
#include "regional_mapping/segmentation.h"
#include "workflow/region_session.h"
#include "workflow/regional_run.h"

namespace velmora {
namespace {

constexpr double kMiB = 1 << 20;

// 0: 1 MP (1224 x 816), 1: 24 MP (6000 x 4000), both 3:2 like the photograph.
const TMBitmap& ImageOfSize(int which) {
  static std::map<int, TMBitmap> cache;
  auto it = cache.find(which);
  if (it != cache.end()) return it->second;
  static TMBitmap photo;
  if (photo.Empty()) {
    TIEBitmap file;
    ImageParams params;
    LoadImageFile(SamplePhotograph().string(), file, params);
    IEBitmapToMBitmap(file, photo);
  }
  TMBitmap sized =
      which == 0 ? TMBitmap(1224, 816, TPixelFormat::pf24bit) : TMBitmap(6000, 4000, TPixelFormat::pf24bit);
  ScaleISB(photo.ISB(), TISBRegion{}, sized.ISB(), TISBRegion{});
  sized.Changed();
  return cache.emplace(which, std::move(sized)).first->second;
}

// Stage times are the process's CPU times (see CpuSeconds); wall time, which
// the threads shorten, is kept beside them.
double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double MaxRssMiB(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024;
}

// The copy's time per pixel (best of twenty), measured once per size in this run.
double CopyNsPerPixel(int which) {
  static std::map<int, double> measured;
  auto it = measured.find(which);
  if (it != measured.end()) return it->second;
  const TMBitmap& source = ImageOfSize(which);
  TMBitmap target = source;
  return measured[which] = BestCopyNsPerPixel(source, target, 20);
}

// The five stages, the whole run, then parts of stages shown as detail.
enum Stage {
  kSegmentation,
  kMergeLevels,
  kTracing,
  kDistanceMap,
  kNormalisation,
  kWholeRun,
  kSmoothing,
  kMerge,
  kLevels,
  kRows
};
constexpr int kStages = kWholeRun;
constexpr std::array<const char*, kRows> kRowNames = {"segmentation",     "merge and levels", "tracing",
                                                      "distance map",     "normalisation",    "whole run",
                                                      "  smoothing pass", "  merge",          "  levels"};
constexpr std::array<const char*, kRows> kCounterNames = {
    "seg_x_copy", "merge_x_copy",  "trace_x_copy",      "dist_x_copy",  "norm_x_copy",
    "run_x_copy", "smooth_x_copy", "merge_only_x_copy", "levels_x_copy"};

struct Row {
  double cpu = 1e300;  // best of the iterations
  double wall = 1e300;
  double peakMiB = 0;  // heap above what was live when the step began
};

struct SizeFigures {
  int width = 0, height = 0;
  double copyNs = 0;
  std::array<Row, kRows> rows;
  std::size_t regionsFound = 0, regionsKept = 0;
  std::size_t contours = 0, contourPoints = 0, longestContour = 0;
  double maxRssMiB = 0;
  bool sameAsRun = true;
};
std::map<int, SizeFigures> figures;

void Keep(Row& best, const Row& measured) {
  best.cpu = std::min(best.cpu, measured.cpu);
  best.wall = std::min(best.wall, measured.wall);
  best.peakMiB = std::max(best.peakMiB, measured.peakMiB);
}

// Times one step into the row: CPU and wall seconds, heap peak above the start.
// Steps may nest; the outer one's peak covers the inner ones.
template <typename Step>
void Timed(Row& row, Step&& step) {
  const std::size_t live = liveBytes.load(), outerPeak = peakBytes.load();
  peakBytes.store(live);
  const double cpu = CpuSeconds(), wall = WallSeconds();
  step();
  Row measured;
  measured.cpu = CpuSeconds() - cpu;
  measured.wall = WallSeconds() - wall;
  const std::size_t peak = peakBytes.load();
  measured.peakMiB = static_cast<double>(peak - live) / kMiB;
  Keep(row, measured);
  peakBytes.store(std::max(peak, outerPeak));
}

bool SamePixels(const TMBitmap& a, const TMBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  const std::size_t bytes = static_cast<std::size_t>(a.Width()) * 3;
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), bytes) != 0) return false;
  return true;
}

// The stages in the order and with the arguments of RunRegionalMapping on a
// fresh session with default parameters (as "start" and velmora-cli run it).
TMBitmap StagedRun(const TMBitmap& image, SizeFigures& f) {
  RegionSession s;
  s.SetSource(image);
  const int w = s.Picture.Width(), h = s.Picture.Height();
  const int radius = s.Params.Distance;

  Timed(f.rows[kSegmentation], [&] {
    s.ImagePixels = static_cast<std::int64_t>(w) * h;
    BuildRegions(s.Picture, s.Regions, s.Bar.AsProgress());
  });
  f.regionsFound = s.Regions.size();

  Row merge, levels;
  Timed(f.rows[kMergeLevels], [&] {
    Timed(merge, [&] {
      ColourRegionsByRank(s.MaskLayer, w, h, s.MaskFillColour, s.Regions);
      MergeRegions(s.MaskLayer, s.Regions, s.ImagePixels, s.Params.Regions);
      SortRegionsByCount(s.Regions);
      // The run repaints the kept regions by rank; every pixel belongs to one,
      // so this call paints the same mask (plus one fill).
      ColourRegionsByRank(s.MaskLayer, w, h, s.MaskFillColour, s.Regions);
    });
    Timed(levels, [&] {
      const float dark = s.Params.DarkPercentage(), bright = s.Params.BrightPercentage();
      for (auto it = s.Regions.rbegin(); it != s.Regions.rend(); ++it)
        RegionLevels(s.Picture, **it, dark, bright);
    });
  });
  Keep(f.rows[kMerge], merge);
  Keep(f.rows[kLevels], levels);
  f.regionsKept = s.Regions.size();

  Timed(f.rows[kTracing], [&] {
    TMBitmap tracing(w, h, s.Picture.PixelFormat());
    TraceBorders(tracing, s.Regions, s.Bar.AsProgress());
  });
  f.contours = f.contourPoints = f.longestContour = 0;
  for (const auto& region : s.Regions)
    for (const TBrdrDsc& contour : region->Contours) {
      ++f.contours;
      f.contourPoints += contour.Points.size();
      f.longestContour = std::max(f.longestContour, contour.Points.size());
    }

  Timed(f.rows[kDistanceMap], [&] {
    BuildDistanceMap(s.MaskLayer, s.Regions, radius, s.DistanceMap, s.Bar.AsProgress());
    s.HasDistanceMap = true;
  });

  Timed(f.rows[kNormalisation], [&] {
    Normalize(s.Picture, &s.DistanceMap, s.Regions,
              {.interpolation = s.Params.Interpolation(), .linear = s.Params.LinPol, .radius = radius},
              s.Bar.AsProgress());
  });
  return std::move(s.Picture);
}

// The workflow's public entry point, as velmora-cli calls it.
TMBitmap WholeRun(const TMBitmap& image, SizeFigures& f) {
  RegionSession s;
  s.SetSource(image);
  Timed(f.rows[kWholeRun], [&] { StartRegionalMapping(s); });
  const TMBitmap* result = s.NamedImage(kResultImageName);
  return result ? *result : TMBitmap();
}

void BM_RegionalMapping(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const TMBitmap& image = ImageOfSize(which);
  SizeFigures& f = figures[which];
  f.width = image.Width();
  f.height = image.Height();
  f.copyNs = CopyNsPerPixel(which);
  for (auto _ : state) {
    {
      // Level 0's pass as BuildRegionsAtLevel runs it; the photograph needs no
      // further level at either size.
      TMBitmap copy = image;
      Timed(f.rows[kSmoothing], [&] { SmoothForSegmentation(copy, 8, 4.0f); });
    }
    TMBitmap staged = StagedRun(image, f);
    const TMBitmap whole = WholeRun(image, f);
    f.sameAsRun = f.sameAsRun && SamePixels(staged, whole);
  }
  f.maxRssMiB = MaxRssMiB(RUSAGE_SELF);
  if (!f.sameAsRun) state.SkipWithError("the staged run differs from the workflow's run");

  const double pixels = Pixels(image);
  double stagesCpu = 0;
  for (int r = 0; r < kRows; ++r) {
    const double ns = f.rows[r].cpu * 1e9 / pixels;
    state.counters[kCounterNames[r]] = ns / f.copyNs;
    if (r < kStages) stagesCpu += f.rows[r].cpu;
  }
  state.counters["run_s"] = f.rows[kWholeRun].cpu;
  state.counters["stages_s"] = stagesCpu;
  state.counters["run_ns_per_pixel"] = f.rows[kWholeRun].cpu * 1e9 / pixels;
  state.counters["copy_ns_per_pixel"] = f.copyNs;
  state.counters["run_peak_heap_MiB"] = f.rows[kWholeRun].peakMiB;
  state.counters["maxrss_MiB"] = f.maxRssMiB;
  state.counters["regions"] = static_cast<double>(f.regionsFound);
}

// velmora-cli on the 24 MP photograph written once as a JPEG into a temporary
// folder: its own read / enhance / write times, and through /usr/bin/time its
// CPU time and peak memory. (This process's child statistics would count the
// forked shell, which starts as a copy of this large process.)
struct CliFigures {
  bool ran = false;
  std::string output;
  double wall = 0, maxRssMiB = -1;
  int status = -1;
};
CliFigures cli;

fs::path CliExecutable() {
  if (const char* c = std::getenv("VELMORA_CLI")) return c;
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  for (fs::path dir = exe.parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
    if (fs::exists(dir / "velmora-cli")) return dir / "velmora-cli";
    if (fs::exists(dir / "bin" / "velmora-cli")) return dir / "bin" / "velmora-cli";
  }
  return "velmora-cli";
}

constexpr const char* kTimeTool = "/usr/bin/time";

void BM_CliMethod2(benchmark::State& state) {
  char folderName[] = "/tmp/velmora-bench-XXXXXX";
  if (!mkdtemp(folderName)) {
    state.SkipWithError("no temporary folder");
    for (auto _ : state) {
    }
    return;
  }
  const fs::path folder = folderName, input = folder / "photo24mp.jpg", output = folder / "result.jpg";
  {
    TIEBitmap file;
    MBitmapToIEBitmap(ImageOfSize(1), file);
    ImageParams params;
    params.jpegQuality = 90;
    SaveImageFile(input.string(), file, params);
  }
  std::string command;
  if (fs::exists(kTimeTool))
    command = std::string(kTimeTool) + " -f 'cpu %U s user, %S s system; max RSS %M KiB' ";
  command += "'" + CliExecutable().string() + "' enhance --method 2 --timing --quiet '" + input.string() +
             "' -o '" + output.string() + "' 2>&1";
  for (auto _ : state) {
    const double start = WallSeconds();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
      state.SkipWithError("popen failed");
      break;
    }
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    cli.status = pclose(pipe);
    cli.wall = WallSeconds() - start;
    cli.output = text;
    cli.ran = true;
  }
  fs::remove_all(folder);
  const std::size_t at = cli.output.find("max RSS ");
  if (at != std::string::npos) cli.maxRssMiB = std::atof(cli.output.c_str() + at + 8) / 1024;
  if (cli.status != 0) state.SkipWithError(("velmora-cli failed: " + cli.output).c_str());
  state.counters["wall_s"] = cli.wall;
  state.counters["maxrss_MiB"] = cli.maxRssMiB;
}

BENCHMARK(BM_RegionalMapping)->Arg(0)->ArgName("MP24")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RegionalMapping)->Arg(1)->ArgName("MP24")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CliMethod2)->Unit(benchmark::kMillisecond)->Iterations(1);

void PrintTable() {
  for (const auto& [which, f] : figures) {
    const double pixels = static_cast<double>(f.width) * f.height;
    std::printf("\nmethod 2, %d x %d (%.1f MP), %zu regions found, %zu kept; copy %.3f ns/pixel%s\n", f.width,
                f.height, pixels / 1e6, f.regionsFound, f.regionsKept, f.copyNs,
                f.sameAsRun ? "" : "  STAGED RESULT DIFFERS FROM THE RUN");
    std::printf("  %-18s %10s %10s %12s %10s %14s\n", "stage", "cpu s", "wall s", "ns/pixel", "x copy",
                "heap peak MiB");
    double sum = 0;
    for (int r = 0; r < kRows; ++r) {
      const Row& row = f.rows[r];
      if (r == kWholeRun) std::printf("  %-18s %10.3f\n", "sum of stages", sum);
      if (r < kStages) sum += row.cpu;
      const double ns = row.cpu * 1e9 / pixels;
      std::printf("  %-18s %10.3f %10.3f %12.1f %10.0f %14.1f\n", kRowNames[r], row.cpu, row.wall, ns,
                  ns / f.copyNs, row.peakMiB);
    }
    std::printf("  %zu contours, %zu points, the longest %zu; process max RSS after this size: %.0f MiB\n",
                f.contours, f.contourPoints, f.longestContour, f.maxRssMiB);
  }
  if (cli.ran) {
    std::printf(
        "\nvelmora-cli enhance --method 2 on the 24 MP JPEG: %.3f s wall, max RSS %.0f MiB, exit %d\n",
        cli.wall, cli.maxRssMiB, cli.status);
    std::printf("%s", cli.output.c_str());
  }
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  velmora::PrintTable();
  return 0;
}
