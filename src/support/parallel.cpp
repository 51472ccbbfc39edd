/*
 * Shares a range of work items among threads: ParallelFor hands out indices from an atomic counter
 * to helper threads and to the caller, and ParallelRows and ParallelBands map row ranges onto its
 * items. The thread count comes from a thread-local setting, which ScopedEngineThreads sets and
 * restores.
 */
#include "support/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace velmora {
namespace {

// 0 means the default, the number of cores.
thread_local int engineThreads = 0;

}  // namespace

int EngineThreads() {
  if (engineThreads > 0) return engineThreads;
  // hardware_concurrency may report 0, hence the floor of 1.
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int ThreadsFor(long long work, long long perThread) {
  // For example, 1000 units at 300 per thread give 3 threads, capped by EngineThreads(); a
  // perThread of 0 or less counts as 1.
  return static_cast<int>(std::clamp<long long>(work / std::max(perThread, 1LL), 1, EngineThreads()));
}

void SetEngineThreads(int threads) { engineThreads = std::max(0, threads); }

ScopedEngineThreads::ScopedEngineThreads(int threads) : previous_(engineThreads) {
  SetEngineThreads(threads);
}
ScopedEngineThreads::~ScopedEngineThreads() { engineThreads = previous_; }

void ParallelFor(int count, int threads, const std::function<void(int item, int worker)>& body) {
  if (count <= 0) return;
  threads = std::clamp(threads, 1, count);
  if (threads == 1) {
    for (int i = 0; i < count; ++i) body(i, 0);
    return;
  }
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex errorLock;
  auto work = [&](int worker) {
    // Once any body has thrown, the failed flag stops every worker from taking new items; items
    // already started still finish.
    for (int i = next++; i < count && !failed; i = next++) {
      try {
        body(i, worker);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(errorLock);
        if (!error) error = std::current_exception();
        failed = true;
      }
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(static_cast<std::size_t>(threads - 1));
  try {
    for (int w = 1; w < threads; ++w) helpers.emplace_back(work, w);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones running share the items.
  }
  work(0);
  // All helpers are joined before the rethrow, since they use this call's locals by reference.
  for (std::thread& t : helpers) t.join();
  if (error) std::rethrow_exception(error);
}

void ParallelRows(int first, int end, int rowsPerItem, int threads,
                  const std::function<void(int top, int bottom, int item)>& body) {
  if (end <= first) return;
  rowsPerItem = std::max(rowsPerItem, 1);
  // The count is rounded up: rows 0 to 10 in runs of 4 give 3 items, [0,4), [4,8) and [8,10).
  const int items = static_cast<int>((static_cast<long long>(end) - first + rowsPerItem - 1) / rowsPerItem);
  ParallelFor(items, threads, [&](int item, int) {
    const long long top = first + static_cast<long long>(item) * rowsPerItem;
    body(static_cast<int>(top), static_cast<int>(std::min<long long>(end, top + rowsPerItem)), item);
  });
}

void ParallelBands(int first, int end, int bands, int threads,
                   const std::function<void(int top, int bottom, int band)>& body) {
  if (end <= first) return;
  const long long rows = static_cast<long long>(end) - first;
  bands = static_cast<int>(std::clamp<long long>(bands, 1, rows));
  ParallelFor(bands, threads, [&](int band, int) {
    // For example, 10 rows in 3 bands split at 0, 3, 6 and 10, giving sizes 3, 3 and 4.
    body(static_cast<int>(first + rows * band / bands), static_cast<int>(first + rows * (band + 1) / bands),
         band);
  });
}

}  // namespace velmora
