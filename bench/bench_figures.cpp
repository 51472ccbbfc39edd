// The in-process figures of bench/compare.sh on one image: JPEG decode and
// encode, a plain copy of the decoded image, GridMapping24, GridMapping48, the
// method-2 run stage by stage, the whole run and the re-runs a slider triggers.
// Each is run several times; the wall-clock minimum and median are printed as
// "figure NAME MIN MEDIAN CPU_MEDIAN" lines (seconds) for the script to read.
// With --writes: the write step of every format instead, the decoded picture
// (and for PNG and TIFF also its 16-bit form) saved at quality 90 with freed
// memory kept, as velmora-cli saves.
//
//   bench_figures --sample FILE.jpg          writes the sample photograph scaled to 6000 x 4000
//   bench_figures [--runs N] [--threads T] [--scalar|--avx2|--avx512] [--method1] FILE.jpg
//   bench_figures [--runs N] --writes FILE.jpg
// --scalar / --avx2: the portable code or at most AVX2 for method 1; --method1: no method 2.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_common.h"
#include "grid_mapping/filters.h"
#include "grid_mapping/grid_mapping.h"
#include "image/conversions.h"
#include "image/isb.h"
#include "image/levels.h"
#include "image/pixel_memory.h"
#include "imaging/image_io.h"
#include "regional_mapping/contours.h"
#include "regional_mapping/distance_map.h"
#include "regional_mapping/mask_model.h"
#include "regional_mapping/normalize.h"
#include "regional_mapping/region_levels.h"
#include "regional_mapping/segmentation.h"
#include "support/parallel.h"
#include "workflow/regional_run.h"

namespace velmora {
namespace {

double WallNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of the whole process (all threads).
double ProcessCpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Samples {
  std::vector<double> wall, cpu;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

void Print(const std::string& name, const Samples& s) {
  std::printf("figure %-22s %10.4f %10.4f %10.4f\n", name.c_str(),
              *std::min_element(s.wall.begin(), s.wall.end()), Median(s.wall), Median(s.cpu));
  std::fflush(stdout);
}

// Runs prepare (untimed) and step (timed) `runs` times.
Samples Measure(int runs, const std::function<void()>& prepare, const std::function<void()>& step) {
  Samples s;
  for (int i = 0; i < runs; ++i) {
    if (prepare) prepare();
    const double wall = WallNow(), cpu = ProcessCpuNow();
    step();
    s.wall.push_back(WallNow() - wall);
    s.cpu.push_back(ProcessCpuNow() - cpu);
  }
  return s;
}

int WriteSample(const std::string& path) {
  TIEBitmap file;
  ImageParams params;
  LoadImageFile(SamplePhotograph().string(), file, params);
  TMBitmap photo;
  IEBitmapToMBitmap(file, photo);
  TMBitmap sized(6000, 4000, TPixelFormat::pf24bit);
  ScaleISB(photo.ISB(), TISBRegion{}, sized.ISB(), TISBRegion{});
  sized.Changed();
  TIEBitmap out;
  MBitmapToIEBitmap(sized, out);
  ImageParams save;
  save.jpegQuality = 90;
  SaveImageFile(path, out, save);
  return 0;
}

// Each format's whole save (encoding, metadata, the temporary file, its sync).
int RunWrites(const std::string& path, int runs) {
  namespace fs = std::filesystem;
  KeepFreedMemory();
  TIEBitmap decoded;
  ImageParams params;
  LoadImageFile(path, decoded, params);
  std::printf("image %s, %d x %d, %d runs, %d engine threads\n", path.c_str(), decoded.Width(),
              decoded.Height(), runs, EngineThreads());
  // Every 8-bit sample v as 257 v: the 16-bit form a 16-bit PPM of the same
  // picture holds.
  TIEBitmap wide(decoded.Width(), decoded.Height(), TIEPixelFormat::ie48RGB);
  for (int y = 0; y < decoded.Height(); ++y)
    for (int i = 0; i < decoded.Width() * 3; ++i)
      wide.ScanLine16(y)[i] = static_cast<std::uint16_t>(decoded.ScanLine(y)[i] * 257);
  ImageParams save;
  save.jpegQuality = 90;
  const std::string stem =
      (fs::temp_directory_path() / ("velmora_writes_" + std::to_string(getpid()))).string();
  const struct {
    const char* figure;
    const char* extension;
    const TIEBitmap& picture;
  } writes[] = {
      {"write_jpeg", "jpg", decoded}, {"write_webp", "webp", decoded}, {"write_avif", "avif", decoded},
      {"write_jxl", "jxl", decoded},  {"write_png", "png", decoded},   {"write_png16", "png", wide},
      {"write_tiff", "tif", decoded}, {"write_tiff16", "tif", wide},   {"write_bmp", "bmp", decoded}};
  for (const auto& w : writes) {
    const std::string file = stem + "." + w.extension;
    Print(w.figure, Measure(runs, {}, [&] { SaveImageFile(file, w.picture, save); }));
    std::printf("bytes %-22s %12ju\n", w.figure, static_cast<std::uintmax_t>(fs::file_size(file)));
    fs::remove(file);
  }
  return 0;
}

int Run(const std::string& path, int runs, bool method2) {
  namespace fs = std::filesystem;
  std::printf("image %s, %d runs, %d engine threads, %s code\n", path.c_str(), runs, EngineThreads(),
              GridCodeName(ActiveGridCode()));

  TIEBitmap decoded;
  ImageParams params;
  Print("jpeg_decode", Measure(runs, {}, [&] {
          TIEBitmap b;
          ImageParams p;
          LoadImageFile(path, b, p);
          decoded = std::move(b);
          params = std::move(p);
        }));
  std::printf("size %d x %d\n", decoded.Width(), decoded.Height());

  TIEBitmap copy;
  Print("copy", Measure(
                    runs, [&] { copy = TIEBitmap(); }, [&] { copy = decoded; }));

  const fs::path encoded = fs::temp_directory_path() / ("velmora_bench_" + std::to_string(getpid()) + ".jpg");
  ImageParams save = params;
  save.jpegQuality = 90;
  Print("jpeg_encode_q90", Measure(runs, {}, [&] { SaveImageFile(encoded.string(), decoded, save); }));
  fs::remove(encoded);

  TMBitmap image;  // the method-2 session's form
  IEBitmapToMBitmap(decoded, image);
  {
    // as the program runs it: on the decoded picture
    TIEBitmap target;
    Print("grid_mapping24", Measure(
                                runs, [&] { target = decoded; },
                                [&] {
                                  GridMapping24(decoded, target,
                                                GridParams{.cellWidth = 100,
                                                           .radius = 2,
                                                           .contrastLimit = 5.0f,
                                                           .highShift = 3.0f,
                                                           .lowShift = 3.0f,
                                                           .filterNumber = kSplineFilter},
                                                {});
                                }));
  }
  {
    TIEBitmap wide(decoded.Width(), decoded.Height(), TIEPixelFormat::ie48RGB);
    Print("grid_mapping48", Measure(runs, {}, [&] {
            GridMapping48(decoded, wide,
                          GridParams{.cellWidth = 100,
                                     .radius = 2,
                                     .contrastLimit = 5.0f,
                                     .highShift = 3.0f,
                                     .lowShift = 3.0f,
                                     .filterNumber = kSplineFilter},
                          {});
          }));
  }

  if (!method2) return 0;
  // Method 2 stage by stage, as RunRegionalMapping strings them on a fresh session.
  Samples seg, merge, trace, dist, norm;
  for (int i = 0; i < runs; ++i) {
    RegionSession s;
    s.SetSource(image);
    const int w = s.Picture.Width(), h = s.Picture.Height();
    const int radius = s.Params.Distance;
    auto add = [](Samples& into, const Samples& one) {
      into.wall.push_back(one.wall[0]);
      into.cpu.push_back(one.cpu[0]);
    };
    add(seg, Measure(1, {}, [&] {
          s.ImagePixels = static_cast<std::int64_t>(w) * h;
          BuildRegions(s.Picture, s.Regions, s.Bar.AsProgress());
        }));
    add(merge, Measure(1, {}, [&] {
          ColourRegionsByRank(s.MaskLayer, w, h, s.MaskFillColour, s.Regions);
          MergeRegions(s.MaskLayer, s.Regions, s.ImagePixels, s.Params.Regions);
          SortRegionsByCount(s.Regions);
          ColourRegionsByRank(s.MaskLayer, w, h, s.MaskFillColour, s.Regions);
          const float dark = s.Params.DarkPercentage(), bright = s.Params.BrightPercentage();
          for (auto it = s.Regions.rbegin(); it != s.Regions.rend(); ++it)
            RegionLevels(s.Picture, **it, dark, bright);
        }));
    add(trace, Measure(1, {}, [&] {
          TMBitmap tracing(w, h, s.Picture.PixelFormat());
          TraceBorders(tracing, s.Regions, s.Bar.AsProgress());
        }));
    add(dist, Measure(1, {}, [&] {
          BuildDistanceMap(s.MaskLayer, s.Regions, radius, s.DistanceMap, s.Bar.AsProgress());
        }));
    add(norm, Measure(1, {}, [&] {
          Normalize(s.Picture, &s.DistanceMap, s.Regions,
                    {.interpolation = s.Params.Interpolation(), .linear = s.Params.LinPol, .radius = radius},
                    s.Bar.AsProgress());
        }));
  }
  Print("m2_segmentation", seg);
  Print("m2_merge_levels", merge);
  Print("m2_tracing", trace);
  Print("m2_distance_map", dist);
  Print("m2_normalisation", norm);

  // The whole run and the re-runs after a slider, on one session as the window keeps it.
  RegionSession session;
  session.SetSource(image);
  Print("m2_run", Measure(runs, {}, [&] { StartRegionalMapping(session); }));
  int shift = 30;
  Print("m2_rerun_shift", Measure(
                              runs, [&] { session.Params.HiShift = (shift += 5); },
                              [&] { ReapplyParameter(session, RegionalControl::HiShift); }));
  int distance = 140;
  Print("m2_rerun_distance", Measure(
                                 runs, [&] { session.Params.Distance = (distance -= 10); },
                                 [&] { ReapplyParameter(session, RegionalControl::Distance); }));

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("maxrss_MiB %.1f\n", static_cast<double>(usage.ru_maxrss) / 1024);
  return 0;
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  int runs = 5;
  std::string image, sample;
  bool method2 = true, writes = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--threads" && i + 1 < argc) {
      velmora::SetEngineThreads(std::atoi(argv[++i]));
    } else if (a == "--help") {
      std::printf(
          "usage: bench_figures [--runs N] [--threads T] [--scalar|--avx2|--avx512] [--method1|--writes] "
          "FILE.jpg "
          "| --sample OUT.jpg\n");
      return 0;
    } else if (a == "--writes") {
      writes = true;
    } else if (a == "--method1") {
      method2 = false;
    } else if (a == "--scalar") {
      velmora::LimitGridCode(velmora::GridCode::Portable);
    } else if (a == "--avx2") {
      velmora::LimitGridCode(velmora::GridCode::Avx2);
    } else if (a == "--avx512") {
      velmora::LimitGridCode(velmora::GridCode::Avx512);
    } else if (a == "--sample" && i + 1 < argc) {
      sample = argv[++i];
    } else if (!a.empty() && a[0] != '-') {
      image = a;
    } else {
      std::fprintf(stderr,
                   "usage: bench_figures [--runs N] [--threads T] [--scalar|--avx2|--avx512] "
                   "[--method1|--writes] FILE.jpg "
                   "| --sample OUT.jpg\n");
      return 2;
    }
  }
  try {
    if (!sample.empty()) return velmora::WriteSample(sample);
    if (image.empty()) {
      std::fprintf(stderr, "no image given\n");
      return 2;
    }
    return writes ? velmora::RunWrites(image, runs) : velmora::Run(image, runs, method2);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_figures: %s\n", e.what());
    return 1;
  }
}
