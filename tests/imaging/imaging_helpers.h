#pragma once
// Shared by the imaging tests: test pictures and a way to ask exiftool about a
// file (the temporary folder and file reading are the suite's own).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "image/iebitmap.h"
#include "support/test_helpers.h"

namespace velmora::test {

using TempDir = ::velmora::testing::TempDir;

// A picture whose every sample differs from its neighbours, so that a flipped,
// swapped or shifted channel shows.
inline TIEBitmap Pattern(int w, int h, TIEPixelFormat format) {
  TIEBitmap b(w, h, format);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const unsigned v = static_cast<unsigned>((x * 37 + y * 101 + c * 71) * 263 + x * y * 7);
        if (format == TIEPixelFormat::ie48RGB)
          b.ScanLine16(y)[3 * x + c] = static_cast<std::uint16_t>(v * 2654435761u >> 16);
        else
          b.ScanLine(y)[3 * x + c] = static_cast<std::uint8_t>(v & 0xFF);
      }
  return b;
}

// A smooth picture that survives JPEG compression nearly unchanged.
inline TIEBitmap Smooth(int w, int h) {
  TIEBitmap b(w, h, TIEPixelFormat::ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = b.ScanLine(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(40 + x * 150 / w);
      p[1] = static_cast<std::uint8_t>(60 + y * 120 / h);
      p[2] = 120;
    }
  return b;
}

inline int MaxDifference(const TIEBitmap& a, const TIEBitmap& b) {
  int worst = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int i = 0; i < a.Width() * 3; ++i)
      worst = std::max(worst, std::abs(a.ScanLine(y)[i] - b.ScanLine(y)[i]));
  return worst;
}

inline std::string Run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// One tag's value as exiftool prints it (empty when absent).
inline std::string ExifTool(const std::string& file, const std::string& tag, bool numeric = false) {
  return Run("exiftool -s -s -s " + std::string(numeric ? "-n " : "") + "-" + tag + " " + Quote(file) +
             " 2>/dev/null");
}

// Several tags at once (exiftool starts slowly): name → value as printed; a
// trailing "#" asks for the numeric value. Absent tags are missing from the map.
inline std::map<std::string, std::string> ExifTags(const std::string& file,
                                                   const std::vector<std::string>& tags) {
  std::string cmd = "exiftool -s -s";
  for (const auto& t : tags) cmd += " '-" + t + "'";
  const std::string out = Run(cmd + " " + Quote(file) + " 2>/dev/null");
  std::map<std::string, std::string> values;
  std::size_t pos = 0;
  while (pos < out.size()) {
    std::size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(pos, end - pos);
    const auto colon = line.find(": ");
    if (colon != std::string::npos) values[line.substr(0, colon)] = line.substr(colon + 2);
    pos = end + 1;
  }
  return values;
}

inline bool HaveExifTool() { return ::access("/usr/bin/exiftool", X_OK) == 0; }

inline std::vector<std::uint8_t> ReadAll(const std::string& path) {
  const std::string bytes = ::velmora::testing::ReadAll(path);
  return {bytes.begin(), bytes.end()};
}

inline void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace velmora::test
