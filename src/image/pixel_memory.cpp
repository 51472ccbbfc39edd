#include "image/pixel_memory.h"

#include <sys/mman.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#if defined(__GLIBC__)  // known once a standard header is in
#include <malloc.h>
#endif

namespace velmora {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Smaller buffers gain too little to round them up to whole huge pages.
constexpr std::size_t kHugeFrom = 4 * kHugePage;

bool Huge(std::size_t bytes) { return bytes >= kHugeFrom; }
std::size_t Rounded(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

// Freed picture-sized buffers kept for the next one of the same size: a fresh
// buffer pays a page fault for every page (the kernel clears each), a kept one
// only its owner's own fill, and a run frees and allocates buffers of one
// picture's size again and again. A request of another size frees what is
// kept first, so the process never holds more than it would without them.
class KeptBuffers {
 public:
  void* Take(std::size_t rounded) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < count_; ++i)
      if (kept_[i].bytes == rounded) {
        void* p = kept_[i].p;
        kept_[i] = kept_[--count_];
        return p;
      }
    FreeAll();
    return nullptr;
  }
  bool Keep(void* p, std::size_t rounded) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == kMax) return false;
    kept_[count_++] = {p, rounded};
    return true;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    FreeAll();
  }
  std::size_t Bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t bytes = 0;
    for (int i = 0; i < count_; ++i) bytes += kept_[i].bytes;
    return bytes;
  }

 private:
  void FreeAll() {
    while (count_ > 0) std::free(kept_[--count_].p);
  }
  static constexpr int kMax = 8;
  struct Buffer {
    void* p;
    std::size_t bytes;
  };
  std::mutex mutex_;
  Buffer kept_[kMax] = {};
  int count_ = 0;
};

KeptBuffers& Kept() {
  // Never destroyed: pictures may be freed while the program exits.
  static KeptBuffers* kept = new KeptBuffers;
  return *kept;
}

std::atomic<bool> freedMemoryKept{false};

}  // namespace

void KeepFreedMemory() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  freedMemoryKept = true;
#endif
}

void MapHeapAhead(std::size_t bytes) {
  if (!freedMemoryKept || bytes < kHugeFrom) return;
  auto* p = static_cast<char*>(std::malloc(bytes));
  if (!p) return;
  // Advice for the whole huge pages inside; the allocator's own header stays out.
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t from = (start + kHugePage - 1) / kHugePage * kHugePage;
  const std::uintptr_t to = (start + bytes) / kHugePage * kHugePage;
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  // One write a page maps it; the kernel clears it.
  for (std::size_t at = 0; at < bytes; at += 4096) static_cast<volatile char*>(p)[at] = 0;
  std::free(p);
}

void ReleaseKeptPixelMemory() { Kept().Release(); }
std::size_t KeptPixelBytes() { return Kept().Bytes(); }

namespace detail {

void* AllocatePixelMemory(std::size_t bytes) {
  if (!Huge(bytes)) return ::operator new(bytes);
  if (bytes > SIZE_MAX - kHugePage) throw std::bad_alloc();
  if (void* kept = Kept().Take(Rounded(bytes))) return kept;
  void* p = std::aligned_alloc(kHugePage, Rounded(bytes));
  if (!p) throw std::bad_alloc();
  // Advice only: without huge pages the memory works the same.
  ::madvise(p, Rounded(bytes), MADV_HUGEPAGE);
  return p;
}

void FreePixelMemory(void* p, std::size_t bytes) noexcept {
  if (!p) return;
  if (!Huge(bytes))
    ::operator delete(p);
  else if (!Kept().Keep(p, Rounded(bytes)))
    std::free(p);
}

}  // namespace detail
}  // namespace velmora
