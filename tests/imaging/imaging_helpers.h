#pragma once
// Shared by the imaging tests: test pictures and a way to ask exiftool about a
// file (the temporary folder and file reading are the suite's own).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "image/iebitmap.h"

namespace velmora::test {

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

// A minimal display-class ICC profile with a single white-point tag.
inline std::vector<std::uint8_t> TinyIccProfile() {
  std::vector<std::uint8_t> p(164, 0);
  auto put = [&](std::size_t at, const char* four) { std::memcpy(p.data() + at, four, 4); };
  p[3] = 164;
  p[8] = 0x02, p[9] = 0x10;
  put(12, "mntr");
  put(16, "RGB ");
  put(20, "XYZ ");
  put(36, "acsp");
  const std::uint8_t d50[12] = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};
  std::memcpy(p.data() + 68, d50, 12);
  p[131] = 1;  // one tag: the media white point
  put(132, "wtpt");
  p[139] = 144, p[143] = 20;
  put(144, "XYZ ");
  std::memcpy(p.data() + 152, d50, 12);
  return p;
}

// exiftool -j output: every file's tags by its SourceFile. Strings come
// unescaped; numbers and lists keep their JSON text.
inline std::map<std::string, std::map<std::string, std::string>> ParseExifToolJson(const std::string& json) {
  std::map<std::string, std::map<std::string, std::string>> files;
  std::size_t i = 0;
  const std::size_t n = json.size();
  auto space = [&] {
    while (i < n && std::isspace(static_cast<unsigned char>(json[i]))) ++i;
  };
  auto text = [&] {  // at the opening quote
    std::string out;
    for (++i; i < n && json[i] != '"'; ++i) {
      if (json[i] != '\\' || i + 1 >= n) {
        out += json[i];
        continue;
      }
      const char e = json[++i];
      if (e == 'u' && i + 4 < n) {
        const unsigned v = static_cast<unsigned>(std::stoul(json.substr(i + 1, 4), nullptr, 16));
        i += 4;
        if (v < 0x80) {
          out += static_cast<char>(v);
        } else if (v < 0x800) {
          out += static_cast<char>(0xC0 | v >> 6);
          out += static_cast<char>(0x80 | (v & 0x3F));
        } else {
          out += static_cast<char>(0xE0 | v >> 12);
          out += static_cast<char>(0x80 | (v >> 6 & 0x3F));
          out += static_cast<char>(0x80 | (v & 0x3F));
        }
      } else {
        out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
      }
    }
    ++i;
    return out;
  };
  auto raw = [&] {  // a number, literal, list or object, up to the next , or } outside it
    const std::size_t start = i;
    int depth = 0;
    while (i < n) {
      const char c = json[i];
      if (c == '"') {
        text();
        continue;
      }
      if (c == '[' || c == '{') ++depth;
      if ((c == ']' || c == '}') && depth-- == 0) break;
      if (c == ',' && depth == 0) break;
      ++i;
    }
    std::string v = json.substr(start, i - start);
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.pop_back();
    return v;
  };
  space();
  if (i >= n || json[i] != '[') return files;
  for (++i;;) {
    space();
    if (i >= n || json[i] == ']') break;
    if (json[i] == ',') {
      ++i;
      continue;
    }
    if (json[i] != '{') break;
    std::map<std::string, std::string> tags;
    for (++i;;) {
      space();
      if (i >= n) break;
      if (json[i] == '}') {
        ++i;
        break;
      }
      if (json[i] == ',') {
        ++i;
        continue;
      }
      if (json[i] != '"') return files;
      const std::string key = text();
      space();
      if (i >= n || json[i] != ':') return files;
      ++i;
      space();
      tags[key] = i < n && json[i] == '"' ? text() : raw();
    }
    files[tags["SourceFile"]] = std::move(tags);
  }
  return files;
}

// The bytes of a value exiftool -b gave as "base64:...".
inline std::vector<std::uint8_t> DecodeBase64(const std::string& value) {
  static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : value.substr(value.rfind("base64:", 0) == 0 ? 7 : 0)) {
    const auto d = digits.find(c);
    if (d == std::string::npos) continue;
    bits = bits << 6 | static_cast<std::uint32_t>(d);
    if ((count += 6) >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

inline bool HaveExifTool() { return ::access("/usr/bin/exiftool", X_OK) == 0; }

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  const std::string bytes = ::velmora::test::ReadAll(path);
  return {bytes.begin(), bytes.end()};
}

inline void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace velmora::test
