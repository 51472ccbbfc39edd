#include "image/pixel_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "image/mbitmap.h"

namespace velmora {
namespace {

constexpr std::size_t kPicture = std::size_t{24} << 20;  // large enough to be kept

// A freed picture buffer serves the next one of its size; one of another size
// first gives every kept buffer back, so that nothing is held beyond what
// the program would hold without keeping; a finished run releases them all.
TEST(PixelMemory, FreedPicturesServeTheNextOfTheirSizeOnly) {
  ReleaseKeptPixelMemory();
  const std::uint8_t* first = nullptr;
  {
    PixelBytes a(kPicture, 7);
    first = a.data();
  }
  EXPECT_GE(KeptPixelBytes(), kPicture);
  {
    // A new picture in the reused buffer is black, as in a fresh one (bottom-up
    // rows: the last row starts the memory).
    TMBitmap b(4096, static_cast<int>(kPicture / 4096), TPixelFormat::pf8bit);
    EXPECT_EQ(b.ScanLine(b.Height() - 1), first);
    EXPECT_EQ(b.ScanLine(b.Height() - 1)[123], 0) << "a reused buffer is filled as a fresh one";
    EXPECT_EQ(KeptPixelBytes(), 0u);
  }
  EXPECT_GE(KeptPixelBytes(), kPicture);
  {
    PixelBytes other(2 * kPicture);
    EXPECT_EQ(KeptPixelBytes(), 0u);
  }
  EXPECT_GE(KeptPixelBytes(), 2 * kPicture);
  ReleaseKeptPixelMemory();
  EXPECT_EQ(KeptPixelBytes(), 0u);

  // Small buffers are never kept.
  { PixelBytes small(4096); }
  EXPECT_EQ(KeptPixelBytes(), 0u);
}

TEST(PixelMemory, ThreadsAllocateAndFreeAtOnce) {
  ReleaseKeptPixelMemory();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 20; ++i) {
        PixelBytes b(kPicture + static_cast<std::size_t>((t + i) % 2) * kPicture);
        b[b.size() - 1] = 1;
      }
    });
  for (std::thread& t : threads) t.join();
  ReleaseKeptPixelMemory();
  EXPECT_EQ(KeptPixelBytes(), 0u);
}

}  // namespace
}  // namespace velmora
