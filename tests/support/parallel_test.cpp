/*
 * These tests check that ParallelRows and ParallelBands split a half-open row range [first, end)
 * into pieces, and that each row reaches exactly one callback call. ExpectEveryRowOnce wraps the
 * callback that each test passes to the splitter. It counts hits per row and per item number in
 * atomic counters, because the calls may come from several threads. It then expects each count to
 * be exactly one. On top of that, each test checks where a piece starts or how large it is. A
 * body's exception is expected to reach the caller.
 */
#include "support/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace velmora {
namespace {

// The size field means rows per item for ParallelRows and the number of bands for ParallelBands.
struct Split {
  int first, end, size, threads;
};

// Every row of the range exactly once, in items whose bounds and numbers agree.
template <typename Run>
void ExpectEveryRowOnce(const Split& s, int expectedItems, Run run) {
  SCOPED_TRACE(testing::Message() << "rows " << s.first << ".." << s.end << ", size " << s.size
                                  << ", threads " << s.threads);
  // An empty or reversed range clamps the size to 0, which gives an empty vector rather than a
  // negative size cast to size_t.
  std::vector<std::atomic<int>> seen(static_cast<std::size_t>(std::max(s.end - s.first, 0)));
  // The vector gets at least one slot, so a case expecting zero items still builds. The check loop
  // below then simply runs no iterations.
  std::vector<std::atomic<int>> items(static_cast<std::size_t>(std::max(expectedItems, 1)));
  std::atomic<bool> outside{false};
  run([&](int top, int bottom, int item) {
    // A bad callback only raises the flag and returns before indexing, so it can never write past
    // either vector.
    if (top < s.first || bottom > s.end || top >= bottom || item < 0 || item >= expectedItems) {
      outside = true;
      return;
    }
    ++items[static_cast<std::size_t>(item)];
    for (int y = top; y < bottom; ++y) ++seen[static_cast<std::size_t>(y - s.first)];
  });
  EXPECT_FALSE(outside);
  for (int i = 0; i < expectedItems; ++i) EXPECT_EQ(items[static_cast<std::size_t>(i)], 1) << "item " << i;
  for (std::size_t y = 0; y < seen.size(); ++y) EXPECT_EQ(seen[y], 1) << "row " << s.first + y;
}

TEST(ParallelRows, CoverEveryRowOnceInRunsOfTheGivenSize) {
  const Split cases[] = {{0, 100, 64, 2}, {0, 128, 64, 4}, {5, 6, 8, 2}, {10, 10, 8, 2}, {3, 50, 0, 1}};
  for (const Split& s : cases) {
    // A size of 0 counts as one row per item, so {3, 50, 0, 1} expects 47 items.
    const int per = std::max(s.size, 1);
    // This is a ceiling division. {0, 100, 64, 2} gives (100 + 63) / 64 = 2 items, and {10, 10, 8,
    // 2} gives 0, so the body must never run.
    const int items = (s.end - s.first + per - 1) / per;
    ExpectEveryRowOnce(s, items, [&](auto body) {
      ParallelRows(s.first, s.end, s.size, s.threads, [&](int top, int bottom, int item) {
        // The item number fixes the start: in {0, 128, 64, 4}, item 1 begins at row 64.
        EXPECT_EQ(top, s.first + item * per);
        body(top, bottom, item);
      });
    });
  }
}

TEST(ParallelBands, SplitTheRowsEvenlyAndNeverLeaveABandEmpty) {
  const Split cases[] = {{0, 100, 3, 2}, {7, 10, 8, 2}, {0, 1, 4, 4}, {20, 20, 4, 2}, {0, 9, 0, 2}};
  for (const Split& s : cases) {
    const int rows = s.end - s.first;
    // The size is clamped to between 1 and the row count. {7, 10, 8, 2} gives 3 bands of one row
    // each, {0, 9, 0, 2} gives one band, and an empty range gives none.
    const int bands = rows <= 0 ? 0 : std::clamp(s.size, 1, rows);
    ExpectEveryRowOnce(s, bands, [&](auto body) {
      ParallelBands(s.first, s.end, s.size, s.threads, [&](int top, int bottom, int band) {
        // Band heights may differ by one at most: 100 rows in 3 bands must each be 33 or 34 rows.
        EXPECT_LE(bottom - top, rows / bands + 1);
        EXPECT_GE(bottom - top, rows / bands);
        body(top, bottom, band);
      });
    });
  }
}

TEST(ParallelRows, RaiseABodysExceptionInTheCaller) {
  EXPECT_THROW(ParallelRows(0, 1000, 10, 2,
                            [](int top, int, int) {
                              // With 10 rows per item, row 500 starts item 50. The exception must
                              // cross back from whichever thread ran that item.
                              if (top == 500) throw std::runtime_error("row 500");
                            }),
               std::runtime_error);
}

}  // namespace
}  // namespace velmora
