#include "numerics/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace sw {
namespace {

// Finishing comes in item order on the calling thread, whatever the number
// of threads and the window, and every item is worked exactly once.
TEST(RunOrdered, FinishesEveryItemInOrderOnTheCallingThread) {
  const struct {
    int count, threads, window;
  } cases[] = {{0, 3, 1}, {1, 4, 4}, {7, 1, 1}, {20, 2, 2}, {20, 3, 1}, {33, 8, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " items, " + std::to_string(c.threads) + " threads");
    std::vector<std::atomic<int>> worked(c.count);
    std::vector<int> finished;
    std::atomic<int> inFlight{0}, mostInFlight{0};
    const auto caller = std::this_thread::get_id();
    runOrdered(
        c.count, c.threads, c.window,
        [&](int i, int worker) {
          EXPECT_GE(worker, 0);
          EXPECT_LT(worker, std::max(1, c.threads));
          const int now = ++inFlight;
          int seen = mostInFlight.load();
          while (now > seen && !mostInFlight.compare_exchange_weak(seen, now)) {
          }
          ++worked[i];
          --inFlight;
        },
        [&](int i) {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          finished.push_back(i);
        });
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(worked[i].load(), 1) << i;
    ASSERT_EQ(static_cast<int>(finished.size()), c.count);
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(finished[i], i);
    EXPECT_LE(mostInFlight.load(), std::max(1, std::min(c.threads, c.window)));
  }
}

// The first failure in item order is the one rethrown, and nothing after it
// is finished, whichever thread failed first.
TEST(RunOrdered, RethrowsTheFirstFailureInItemOrder) {
  for (const int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    std::vector<int> finished;
    try {
      runOrdered(
          12, threads, 12,
          [&](int i, int) {
            if (i == 5 || i == 9) throw std::runtime_error("item " + std::to_string(i));
          },
          [&](int i) { finished.push_back(i); });
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "item 5");
    }
    EXPECT_EQ(finished, (std::vector<int>{0, 1, 2, 3, 4}));
  }
}

TEST(RunOrdered, AFailureWhileFinishingStopsTheRun) {
  std::vector<int> finished;
  EXPECT_THROW(runOrdered(
                   10, 3, 3, [](int, int) {},
                   [&](int i) {
                     if (i == 2) throw std::logic_error("stop");
                     finished.push_back(i);
                   }),
               std::logic_error);
  EXPECT_EQ(finished, (std::vector<int>{0, 1}));
}

// The ranges cover 0..count-1 once, in consecutive pieces.
TEST(RunSplit, CoversEveryIndexOnce) {
  const struct {
    int count, threads;
  } cases[] = {{0, 2}, {1, 4}, {5, 1}, {10, 3}, {1000, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " / " + std::to_string(c.threads));
    std::vector<int> hits(c.count, 0);
    std::mutex mutex;
    int ranges = 0;
    runSplit(c.count, c.threads, [&](int begin, int end) {
      EXPECT_LT(begin, end);
      std::lock_guard<std::mutex> lock(mutex);
      ++ranges;
      for (int i = begin; i < end; ++i) ++hits[i];
    });
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(hits[i], 1) << i;
    EXPECT_LE(ranges, std::max(1, c.threads));
  }
}

TEST(RunSplit, RethrowsAfterEveryRangeEnded) {
  std::atomic<int> ended{0};
  EXPECT_THROW(runSplit(4, 4,
                        [&](int begin, int) {
                          ++ended;
                          if (begin == 2) throw std::runtime_error("range");
                        }),
               std::runtime_error);
  EXPECT_EQ(ended.load(), 4);
}

}  // namespace
}  // namespace sw
