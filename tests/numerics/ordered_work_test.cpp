#include "numerics/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

namespace sw {
namespace {

// A run's default threads are the processors it may run on, as taskset or
// a container's cpuset leave them, not every processor the system has:
// the threads beyond those would only take turns on them.
TEST(DefaultThreadCount, CountsTheProcessorsTheProcessMayRunOn) {
  cpu_set_t original;
  CPU_ZERO(&original);
  ASSERT_EQ(sched_getaffinity(0, sizeof(original), &original), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &original)) allowed.push_back(cpu);
  EXPECT_EQ(defaultThreadCount(), static_cast<int>(allowed.size()));
  for (size_t count = 1; count <= 3 && count <= allowed.size(); ++count) {
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    // The last ones, so that a count of the lowest numbers would differ.
    for (size_t i = allowed.size() - count; i < allowed.size(); ++i) CPU_SET(allowed[i], &fewer);
    ASSERT_EQ(sched_setaffinity(0, sizeof(fewer), &fewer), 0);
    EXPECT_EQ(defaultThreadCount(), static_cast<int>(count));
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof(original), &original), 0);
}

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
    const std::thread::id caller = std::this_thread::get_id();
    runSplit(c.count, c.threads, [&](int begin, int end) {
      EXPECT_LT(begin, end);
      if (begin == 0) {
        EXPECT_EQ(std::this_thread::get_id(), caller) << "the first range is the calling thread's";
      }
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

TEST(RunChunked, CoversEveryIndexOnceInRangesOfTheGrain) {
  const struct {
    int count, threads, grain;
  } cases[] = {{0, 2, 4}, {1, 4, 8}, {5, 1, 2}, {10, 3, 3}, {1000, 7, 16}, {17, 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " / " + std::to_string(c.threads) + " / " + std::to_string(c.grain));
    std::vector<int> hits(c.count, 0);
    std::mutex mutex;
    runChunked(c.count, c.threads, c.grain, [&](int begin, int end) {
      EXPECT_LT(begin, end);
      // Every range but one (the whole loop on one thread, or the last)
      // is exactly the grain long, and starts on a multiple of it.
      if (c.threads > 1 && end < c.count) {
        EXPECT_EQ(end - begin, std::max(c.grain, 1));
        EXPECT_EQ(begin % std::max(c.grain, 1), 0);
      }
      std::lock_guard<std::mutex> lock(mutex);
      for (int i = begin; i < end; ++i) ++hits[i];
    });
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(hits[i], 1) << i;
  }
}

// A thread held up on one range leaves the others to the rest: the uneven
// work the chunks are for.
TEST(RunChunked, OtherThreadsTakeTheRangesASlowOneWouldHaveHad) {
  std::mutex mutex;
  std::set<std::thread::id> slowThread, others;
  std::atomic<bool> slowDone{false};
  runChunked(64, 2, 1, [&](int begin, int) {
    if (begin == 0) {
      // Held until the other thread has taken every other range (or, should
      // no second thread start, long enough to fail rather than hang).
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!slowDone.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      std::lock_guard<std::mutex> lock(mutex);
      slowThread.insert(std::this_thread::get_id());
      return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    others.insert(std::this_thread::get_id());
    if (begin == 63) slowDone = true;
  });
  ASSERT_EQ(slowThread.size(), 1u);
  EXPECT_EQ(others.size(), 1u);
  EXPECT_EQ(others.count(*slowThread.begin()), 0u);
}

TEST(RunChunked, RethrowsTheEarliestFailureAndStartsNoMoreRanges) {
  std::atomic<int> started{0};
  try {
    runChunked(1000, 3, 1, [&](int begin, int) {
      ++started;
      // Ranges are taken in order, so once range 7 is taken range 5 has
      // been too, and runs: both fail, and the earlier is reported.
      if (begin == 5 || begin == 7) throw std::runtime_error(std::to_string(begin));
      if (begin > 7) std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
    FAIL() << "nothing thrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "5");
  }
  EXPECT_LT(started.load(), 100);
}

}  // namespace
}  // namespace sw
