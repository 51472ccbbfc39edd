#pragma once
// Data parallelism for the engines: a range of independent work items shared
// out to a few threads, the calling thread being one of them. The number of
// threads is a per-thread setting, so that a batch running several files at
// once can give each file's engines its share of the cores.
#include <functional>

namespace velmora {

// The threads an engine started from this thread may use: the value set by
// SetEngineThreads on this thread, otherwise the number of cores.
int EngineThreads();
// 0 returns to the default.
void SetEngineThreads(int threads);

// Sets the engine threads for the lifetime of the object on this thread.
class ScopedEngineThreads {
 public:
  explicit ScopedEngineThreads(int threads);
  ~ScopedEngineThreads();
  ScopedEngineThreads(const ScopedEngineThreads&) = delete;
  ScopedEngineThreads& operator=(const ScopedEngineThreads&) = delete;

 private:
  int previous_;
};

// The threads worth starting for `work` units when each thread should have at
// least `perThread` of them: 1 up to EngineThreads().
int ThreadsFor(long long work, long long perThread);

// Calls body(item, worker) for every item in [0, count) on at most `threads`
// threads (the caller's included; worker 0 is the caller) and returns when all
// are done. Items are handed out in ascending order, one at a time. The first
// exception thrown by a body is raised again here after every thread has
// stopped taking items.
void ParallelFor(int count, int threads, const std::function<void(int item, int worker)>& body);

// Rows [first, end) in runs of `rowsPerItem` rows, one item each:
// body(top, bottom, item) works on rows [top, bottom).
void ParallelRows(int first, int end, int rowsPerItem, int threads,
                  const std::function<void(int top, int bottom, int item)>& body);

// Rows [first, end) in `bands` bands as even as can be (at most one per row),
// one item each: body(top, bottom, band) works on rows [top, bottom).
void ParallelBands(int first, int end, int bands, int threads,
                   const std::function<void(int top, int bottom, int band)>& body);

}  // namespace velmora
