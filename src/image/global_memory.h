#pragma once
// Memory blocks handed between the program and the codec plug-in. A handle is
// the address of the data; the block's size sits in front of it so either side
// can ask for it. Both sides allocate and free through the same C library, so a
// block may be freed by the side that did not allocate it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace velmora {

using MemBlock = void*;

namespace detail {
struct MemBlockHeader {
  std::uint64_t magic;
  std::uint64_t size;
};
inline constexpr std::uint64_t kMemBlockMagic = 0x4B4C424D524F4C56ull;  // "VLORMBLK"
inline MemBlockHeader* MemBlockHeaderOf(MemBlock block) {
  return reinterpret_cast<MemBlockHeader*>(static_cast<unsigned char*>(block) - sizeof(MemBlockHeader));
}
}  // namespace detail

// A block of `size` bytes (contents undefined); nullptr when memory runs out.
inline MemBlock MemBlockAlloc(std::size_t size) {
  if (size > SIZE_MAX - sizeof(detail::MemBlockHeader)) return nullptr;
  auto* header = static_cast<detail::MemBlockHeader*>(std::malloc(sizeof(detail::MemBlockHeader) + size));
  if (!header) return nullptr;
  header->magic = detail::kMemBlockMagic;
  header->size = size;
  return header + 1;
}

// The block's size; 0 for nullptr or anything that is not a block.
inline std::size_t MemBlockSize(MemBlock block) {
  if (!block) return 0;
  const detail::MemBlockHeader* header = detail::MemBlockHeaderOf(block);
  return header->magic == detail::kMemBlockMagic ? static_cast<std::size_t>(header->size) : 0;
}

inline void MemBlockFree(MemBlock block) {
  if (!block) return;
  detail::MemBlockHeader* header = detail::MemBlockHeaderOf(block);
  if (header->magic != detail::kMemBlockMagic) return;
  header->magic = 0;
  std::free(header);
}

}  // namespace velmora
