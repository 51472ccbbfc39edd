#include "image/pixel_memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace velmora::detail {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Smaller buffers gain too little to round them up to whole huge pages.
constexpr std::size_t kHugeFrom = 4 * kHugePage;

bool Huge(std::size_t bytes) { return bytes >= kHugeFrom; }
std::size_t Rounded(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void* AllocatePixelMemory(std::size_t bytes) {
  if (!Huge(bytes)) return ::operator new(bytes);
  if (bytes > SIZE_MAX - kHugePage) throw std::bad_alloc();
  void* p = std::aligned_alloc(kHugePage, Rounded(bytes));
  if (!p) throw std::bad_alloc();
  // Advice only: without huge pages the memory works the same.
  ::madvise(p, Rounded(bytes), MADV_HUGEPAGE);
  return p;
}

void FreePixelMemory(void* p, std::size_t bytes) noexcept {
  if (!p) return;
  if (Huge(bytes))
    std::free(p);
  else
    ::operator delete(p);
}

}  // namespace velmora::detail
