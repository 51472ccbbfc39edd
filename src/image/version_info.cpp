#include "image/version_info.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string_view>

#include "support/files.h"

#ifndef VELMORA_VERSION_MAJOR
// Set by the build from the project's version; a build without them says 0.0.0.
#define VELMORA_VERSION_MAJOR 0
#define VELMORA_VERSION_MINOR 0
#define VELMORA_VERSION_RELEASE 0
#endif

namespace velmora {
namespace {

constexpr std::size_t kMarkerSize = 16;
// At most this many bytes after the marker are parsed; a block whose terminator lies beyond them
// counts as cut off.
constexpr std::size_t kMaxBlock = 4096;
// The marker is kept scrambled here so that the only plain copy in the program
// file is the one that opens the embedded block.
constexpr unsigned char kScramble = 0x5A;
constexpr std::array<unsigned char, kMarkerSize> kScrambledMarker = [] {
  constexpr char plain[] = "\x7FVELMORA-VERSION";
  std::array<unsigned char, kMarkerSize> a{};
  for (std::size_t i = 0; i < kMarkerSize; ++i) a[i] = static_cast<unsigned char>(plain[i] ^ kScramble);
  return a;
}();

std::string Marker() {
  std::string m(kMarkerSize, '\0');
  for (std::size_t i = 0; i < kMarkerSize; ++i) {
    // The volatile read keeps the compiler from folding the XOR into a plain constant copy of the
    // marker.
    volatile unsigned char c = kScrambledMarker[i];
    m[i] = static_cast<char>(c ^ kScramble);
  }
  return m;
}

// The order matters: EmbeddedBlock, ParseBlock and BuildVersionBlock match values to keys by
// index, and index 3, the date code, is the one BuildVersionBlock may leave out.
constexpr const char* kKeys[] = {"CompanyName", "FileDescription", "LegalCopyright", "DateCode",
                                 "FileVersion"};

// The compiler's build date "Mmm dd yyyy" as yymmdd.
constexpr std::array<char, 7> DateCodeOf(const char* date) {
  constexpr const char* months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // An unknown month name leaves month 0 and so gives "00"; the year is the last two digits,
  // characters 9 and 10, and the day's padding space becomes '0', so a day " 7" gives "07".
  int month = 0;
  for (int m = 0; m < 12; ++m)
    if (date[0] == months[3 * m] && date[1] == months[3 * m + 1] && date[2] == months[3 * m + 2])
      month = m + 1;
  return {date[9],
          date[10],
          static_cast<char>('0' + month / 10),
          static_cast<char>('0' + month % 10),
          date[4] == ' ' ? '0' : date[4],
          date[5],
          0};
}

#define VELMORA_STR2(x) #x
#define VELMORA_STR(x) VELMORA_STR2(x)

constexpr auto EmbeddedBlock() {
  std::array<char, 256> block{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < kMarkerSize; ++i)
    block[at++] = static_cast<char>(kScrambledMarker[i] ^ kScramble);
  constexpr auto date = DateCodeOf(__DATE__);
  const char* values[] = {"Velmora", "Velmora photo enhancement", "Copyright (C) the Velmora developers",
                          date.data(),
                          VELMORA_STR(VELMORA_VERSION_MAJOR) "." VELMORA_STR(
                              VELMORA_VERSION_MINOR) "." VELMORA_STR(VELMORA_VERSION_RELEASE)};
  for (int f = 0; f < 5; ++f) {
    for (const char* k = kKeys[f]; *k; ++k) block[at++] = *k;
    block[at++] = 0;
    for (const char* v = values[f]; *v; ++v) block[at++] = *v;
    block[at++] = 0;
  }
  // This extra NUL is the empty key that ends the list for ParseBlock.
  block[at++] = 0;
  return block;
}

// The block itself: kept by the linker even though nothing reads it directly.
[[gnu::used, gnu::section(".velmora_version")]] constexpr auto kEmbeddedBlock = EmbeddedBlock();

int ParseNumber(std::string_view s, std::size_t& pos) {
  int v = 0;
  std::size_t digits = 0;
  // At most six digits are read, so the value stays below a million and cannot overflow; pos is
  // left on the first character not consumed, and no digits give 0.
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && digits < 6)
    v = v * 10 + (s[pos++] - '0'), ++digits;
  return v;
}

// Returns true only when at least one key and value pair is read and an empty key ends the list; a
// missing NUL within the data, a key without a value, or an empty list gives false. Unknown keys
// are read and skipped.
bool ParseBlock(std::string_view data, VersionFields& fields) {
  std::size_t pos = 0;
  bool any = false;
  auto next = [&](std::string& out) {
    const auto end = data.find('\0', pos);
    if (end == std::string_view::npos) return false;
    out.assign(data.substr(pos, end - pos));
    pos = end + 1;
    return true;
  };
  for (;;) {
    std::string key, value;
    if (!next(key)) return false;  // cut off: no valid block
    if (key.empty()) return any;
    if (!next(value)) return false;
    any = true;
    if (key == kKeys[0])
      fields.company = value;
    else if (key == kKeys[1])
      fields.fileDescription = value;
    else if (key == kKeys[2])
      fields.copyright = value;
    else if (key == kKeys[3])
      fields.dateCode = value;
    else if (key == kKeys[4]) {
      // A value "12.3" sets major 12 and minor 3 and leaves release at 0; any character other than
      // '.' after a number stops the parse.
      std::size_t p = 0;
      fields.major = ParseNumber(value, p);
      if (p < value.size() && value[p] == '.') fields.minor = ParseNumber(value, ++p);
      if (p < value.size() && value[p] == '.') fields.release = ParseNumber(value, ++p);
    }
  }
}

}  // namespace

std::string VersionText(int major, int minor, int release) {
  return std::to_string(major) + "." + std::to_string(minor) + std::to_string(release);
}

std::string TVersionInfo::VersionText() const {
  return velmora::VersionText(fields_.major, fields_.minor, fields_.release);
}

TVersionInfo::TVersionInfo(const std::string& fileName) : fileName_(fileName) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  // Only a non-empty regular file is mapped; any failure leaves HasData false and every field at
  // its default.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    ::close(fd);
    return;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return;
  const std::string marker = Marker();
  const std::string_view file(static_cast<const char*>(map), size);
  // The first occurrence that holds a whole block counts (debug information may
  // repeat the block's bytes further on).
  for (auto at = file.find(marker); at != std::string_view::npos; at = file.find(marker, at + 1)) {
    VersionFields fields;
    // substr stops at the file's end, so a block near the end is parsed from what remains and
    // fails if its terminator is missing.
    if (ParseBlock(file.substr(at + kMarkerSize, kMaxBlock), fields)) {
      fields_ = fields;
      hasData_ = true;
      break;
    }
  }
  ::munmap(map, size);
}

const TVersionInfo& ProgramVersion() {
  static const TVersionInfo info = [] {
    // Referencing the block keeps it in every program that asks for its version.
    volatile char first = kEmbeddedBlock[0];
    (void)first;
    return TVersionInfo(ProgramPath());
  }();
  return info;
}

std::string BuildVersionBlock(const VersionFields& f) {
  // The version value always carries three numbers joined by dots, and the date pair is left out
  // when empty, which ParseBlock reads back as an empty date code.
  std::string block = Marker();
  const std::string values[] = {
      f.company, f.fileDescription, f.copyright, f.dateCode,
      std::to_string(f.major) + "." + std::to_string(f.minor) + "." + std::to_string(f.release)};
  for (int i = 0; i < 5; ++i) {
    if (i == 3 && f.dateCode.empty()) continue;
    block += kKeys[i];
    block += '\0';
    block += values[i];
    block += '\0';
  }
  block += '\0';
  return block;
}

}  // namespace velmora
