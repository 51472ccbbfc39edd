#pragma once
// Memory of picture-sized buffers. The first touch of a fresh 4 KiB page costs
// about as much as mapping a row of pixels, and a 24-megapixel picture has
// eighteen thousand of them: large buffers are asked to be backed by 2 MiB
// pages (transparent huge pages), which the kernel may grant or not.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora {

// Freed large buffers are kept for the next buffer of the same size (up to a
// few; a request of another size frees them): ReleaseKeptPixelMemory gives
// them back to the system, as a finished run should.
void ReleaseKeptPixelMemory();
std::size_t KeptPixelBytes();

// Freed memory stays with the process for its next allocations instead of going
// back to the system: a run allocates and frees buffers of a picture's size
// again and again, and every fresh page costs a fault and a clearing (about a
// fifth of a method-2 run's time at 24 megapixels). For a process that ends
// soon (velmora-cli calls it first thing); glibc only.
void KeepFreedMemory();

// Once KeepFreedMemory is in force: maps `bytes` of the allocator's memory in
// huge pages and frees it again, so that a library that allocates about as
// much through malloc next (libjpeg's coefficient buffer) gets pages already
// mapped instead of faulting in fresh small pages one by one. Does nothing
// otherwise.
void MapHeapAhead(std::size_t bytes);

namespace detail {
void* AllocatePixelMemory(std::size_t bytes);
void FreePixelMemory(void* p, std::size_t bytes) noexcept;
}  // namespace detail

template <typename T>
struct PixelAllocator {
  using value_type = T;
  PixelAllocator() = default;
  template <typename U>
  PixelAllocator(const PixelAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(detail::AllocatePixelMemory(n * sizeof(T))); }
  // resize() leaves new samples as they are: a picture whose pixels are all
  // written later touches its pages only then. assign() and value
  // construction still clear them.
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  void deallocate(T* p, std::size_t n) noexcept { detail::FreePixelMemory(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const PixelAllocator<U>&) const {
    return true;
  }
};

using PixelBytes = std::vector<std::uint8_t, PixelAllocator<std::uint8_t>>;

}  // namespace velmora
