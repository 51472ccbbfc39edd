#pragma once
// The memory limit for pictures: before a reader allocates a picture, the run
// that asked for it reserves what it will need for that size (decoded picture,
// result, method buffers) from one limit shared by every run of the process, so
// a parallel batch stays inside it as a whole. A picture that does not fit is
// refused with "not enough memory for W × H" instead of driving the machine into
// swapping.
//
// The limit is, in this order: SetImageMemoryLimit (velmora-cli --memory-limit),
// the environment variable VELMORA_MEMORY_LIMIT, or half of the memory available
// when it is first needed. Sizes read "2G", "512MiB", "1500000000" or "25%" (of
// the memory available).
#include <cstdint>
#include <optional>
#include <string_view>

#include "support/resource_strings.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsNotEnoughMemoryFor, "not enough memory for ");

inline constexpr const char* kMemoryLimitVariable = "VELMORA_MEMORY_LIMIT";

// Bytes for a size text; none when the text is not a size. Units are powers of
// 1024 (K, M, G, T, with or without "B" / "iB"); a percentage is of the memory
// available now.
std::optional<std::uint64_t> ParseMemorySize(std::string_view text);

std::uint64_t ImageMemoryLimit();
void SetImageMemoryLimit(std::uint64_t bytes);
// Bytes reserved by all runs now.
std::uint64_t ImageMemoryInUse();

// One run on one picture (the command line's enhance, a batch file): created on
// the thread that loads the picture, it becomes that thread's current run until
// it ends, and gives back all it reserved when it ends.
class ImageMemoryRun {
 public:
  // The run's need per pixel of its picture besides the decoded picture itself.
  explicit ImageMemoryRun(std::uint64_t bytesPerPixel);
  ~ImageMemoryRun();
  ImageMemoryRun(const ImageMemoryRun&) = delete;
  ImageMemoryRun& operator=(const ImageMemoryRun&) = delete;

  std::uint64_t Reserved() const { return reserved_; }

 private:
  friend void ReserveImageMemory(int width, int height, std::uint64_t decodedBytesPerPixel);
  std::uint64_t bytesPerPixel_;
  std::uint64_t reserved_ = 0;
  ImageMemoryRun* previous_;
};

// Called by the readers once a picture's size is known, before it is allocated:
// reserves the decoded picture plus, for the current run's first picture, the
// run's own need. Without a current run only the decoded picture is checked.
// Throws Exception("not enough memory for " + W + " × " + H + ...) when the
// limit would be passed.
void ReserveImageMemory(int width, int height, std::uint64_t decodedBytesPerPixel);

}  // namespace velmora
