#pragma once
// Helpers the benchmarks share. A header, not a .cpp: every bench/*.cpp is
// built as its own program.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <new>

#include "image/mbitmap.h"

// Counting allocator: the live and peak heap bytes of the whole program.
// Replacing operator new defines it, so include this header from one source
// file per program only.
namespace {
std::atomic<std::size_t> liveBytes{0}, peakBytes{0};

void* CountedAlloc(std::size_t size) {
  void* p = std::malloc(size + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = size;
  const std::size_t now = liveBytes.fetch_add(size) + size;
  std::size_t peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(p) + 16;
}
void CountedFree(void* p) {
  if (!p) return;
  void* block = static_cast<char*>(p) - 16;
  liveBytes.fetch_sub(*static_cast<std::size_t*>(block));
  std::free(block);
}
}  // namespace

void* operator new(std::size_t size) { return CountedAlloc(size); }
void* operator new[](std::size_t size) { return CountedAlloc(size); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }

namespace velmora {
namespace {

namespace fs = std::filesystem;

inline fs::path SamplePhotograph() {
  if (const char* r = std::getenv("VELMORA_RESOURCES")) return fs::path(r) / "winter.jpg";
  // build/bin/bench_… → resources/winter.jpg beside build/
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  for (fs::path dir = exe.parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
    if (fs::exists(dir / "resources" / "winter.jpg")) return dir / "resources" / "winter.jpg";
  return "resources/winter.jpg";
}

// The machine may be shared: times are CPU time, not wall time, of the whole
// process, so that the engines' helper threads count too.
inline double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline double Pixels(const TMBitmap& b) { return static_cast<double>(b.Width()) * b.Height(); }

// A plain row-by-row copy of source into target (same size and format), the
// baseline the engines' times are compared with: best of `rounds`, in ns per pixel.
template <typename Bitmap>
double BestCopyNsPerPixel(const Bitmap& source, Bitmap& target, int rounds) {
  const double pixels = static_cast<double>(source.Width()) * source.Height();
  double best = 1e300;
  for (int round = 0; round < rounds; ++round) {
    const double start = CpuSeconds();
    for (int y = 0; y < source.Height(); ++y)
      std::copy(source.ScanLine(y), source.ScanLine(y) + source.RowBytes(), target.ScanLine(y));
    benchmark::DoNotOptimize(target.ScanLine(0));
    best = std::min(best, (CpuSeconds() - start) * 1e9 / pixels);
  }
  return best;
}

}  // namespace
}  // namespace velmora
