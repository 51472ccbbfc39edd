/*
 * Keeps one process-wide budget for picture memory: the limit is decided once, on first use,
 * unless SetImageMemoryLimit set it first, and inUse sums what live runs have reserved. Each
 * thread reaches its current ImageMemoryRun through a thread-local pointer, so ReserveImageMemory
 * charges the innermost run on the calling thread, and each run gives its total back when it is
 * destroyed.
 */
#include "support/memory_limit.h"

#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <string>

#include "support/exception.h"
#include "support/files.h"

namespace velmora {
namespace {

// Once decided it is never 0, because both DecideLimit and SetImageMemoryLimit store 1 in place of
// 0; so 0 keeps meaning undecided.
std::atomic<std::uint64_t> limitBytes{0};  // 0: not decided yet
std::atomic<std::uint64_t> inUse{0};
std::once_flag decided;
thread_local ImageMemoryRun* current = nullptr;

void DecideLimit() {
  std::call_once(decided, [] {
    if (limitBytes.load() != 0) return;
    std::uint64_t bytes = 0;
    if (const char* text = std::getenv(kMemoryLimitVariable))
      if (const auto parsed = ParseMemorySize(text)) bytes = *parsed;
    // An unset, unreadable or zero-byte setting falls back to half the free memory.
    if (bytes == 0) bytes = FreePhysicalMemory() / 2;
    std::uint64_t none = 0;
    // Only replaces 0, so a limit stored by SetImageMemoryLimit while this ran is kept.
    limitBytes.compare_exchange_strong(none, bytes == 0 ? 1 : bytes);
  });
}

}  // namespace

std::optional<std::uint64_t> ParseMemorySize(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || value < 0 || end == text.data()) return std::nullopt;
  std::string unit(end, text.data() + text.size());
  for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  double factor = 1;
  if (unit == "%") {
    if (value > 100) return std::nullopt;
    factor = static_cast<double>(FreePhysicalMemory()) / 100;
  } else {
    // "KiB" and "KB" both reduce to "K", and a bare "B" to nothing; K, M, G and T then multiply by
    // 1024 one to four times, so "2G" is 2147483648 bytes and "1.5K" is 1536.
    if (unit.ends_with("IB")) unit.resize(unit.size() - 2);
    else if (unit.size() == 2 && unit.back() == 'B') unit.pop_back();
    if (unit == "B") unit.clear();
    const std::string_view units = "KMGT";
    if (unit.size() > 1) return std::nullopt;
    if (unit.size() == 1) {
      const auto at = units.find(unit[0]);
      if (at == std::string_view::npos) return std::nullopt;
      for (std::size_t i = 0; i <= at; ++i) factor *= 1024;
    }
  }
  const double bytes = value * factor;
  if (bytes < 1 || bytes > 1.8e19) return std::nullopt;
  return static_cast<std::uint64_t>(bytes);
}

std::uint64_t ImageMemoryLimit() {
  DecideLimit();
  return limitBytes.load();
}

void SetImageMemoryLimit(std::uint64_t bytes) { limitBytes.store(bytes == 0 ? 1 : bytes); }

std::uint64_t ImageMemoryInUse() { return inUse.load(); }

ImageMemoryRun::ImageMemoryRun(std::uint64_t bytesPerPixel) : bytesPerPixel_(bytesPerPixel), previous_(current) {
  current = this;
}

ImageMemoryRun::~ImageMemoryRun() {
  inUse.fetch_sub(reserved_);
  // This restores the right run only when the runs on one thread end in the reverse order of their
  // creation.
  current = previous_;
}

void ReserveImageMemory(int width, int height, std::uint64_t decodedBytesPerPixel) {
  const std::uint64_t pixels = static_cast<std::uint64_t>(width < 0 ? 0 : width) * (height < 0 ? 0 : height);
  ImageMemoryRun* run = current;
  std::uint64_t perPixel = decodedBytesPerPixel;
  // The run's own need per pixel is charged only with its first reservation.
  if (run && run->reserved_ == 0) perPixel += run->bytesPerPixel_;
  const std::uint64_t need = pixels * perPixel;
  const std::uint64_t limit = ImageMemoryLimit();
  std::uint64_t used = inUse.load();
  for (;;) {
    // The check never forms used + need, so it cannot overflow. For example, with limit 1000, used
    // 600 and need 500, 600 > 500, so it throws and quotes 400 as free.
    if (need > limit || used > limit - need)
      throw Exception(Res(rsNotEnoughMemoryFor) + std::to_string(width) + " \u00d7 " + std::to_string(height) +
                      " (" + FormatByteSize(need) + " > " + FormatByteSize(used > limit ? 0 : limit - used) +
                      ")");
    if (!run) return;  // checked only: nobody would give it back
    // A failed weak exchange reloads used, and the check repeats against the new value.
    if (inUse.compare_exchange_weak(used, used + need)) break;
  }
  run->reserved_ += need;
}

}  // namespace velmora
