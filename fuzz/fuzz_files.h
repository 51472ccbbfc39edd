#pragma once
// The readers under test take file names: each input goes to one scratch file
// per process (the fuzzer runs one input at a time).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace velmora::fuzz {

inline std::string ScratchFile(const std::string& extension, const std::uint8_t* data, std::size_t size) {
  const std::string path = "/tmp/velmora-fuzz-" + std::to_string(::getpid()) + extension;
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}

}  // namespace velmora::fuzz
