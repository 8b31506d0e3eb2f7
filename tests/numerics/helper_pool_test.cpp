#include "numerics/helper_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "numerics/ordered_work.h"

namespace sw {
namespace {

// A kept thread joins the calling thread's job: the caller's own call waits
// until another thread has entered the body (or long enough to fail rather
// than hang), and every call that began has returned when the job returns.
TEST(HelperPool, AKeptThreadJoinsTheJob) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> helpers{0}, inside{0};
    std::atomic<bool> helped{false};
    runWithHelpers(1, [&](bool onCallingThread) {
      ++inside;
      EXPECT_EQ(onCallingThread, std::this_thread::get_id() == caller);
      if (!onCallingThread) {
        ++helpers;
        helped = true;
      } else {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!helped.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      }
      --inside;
    });
    EXPECT_EQ(helpers.load(), 1);
    EXPECT_EQ(inside.load(), 0) << "a helper was still in the body when the job returned";
  }
}

// Jobs offered from inside jobs, from many threads at once, far more than
// there are kept threads: a caller whose helpers are all busy does its work
// alone and never waits for help that has not begun, so nothing hangs and
// every index is covered once.
TEST(HelperPool, NestedJobsFromManyThreadsAllFinish) {
  constexpr int kOuter = 8, kRows = 40, kCols = 30;
  std::vector<std::vector<int>> hits(kOuter, std::vector<int>(kRows * kCols, 0));
  std::vector<std::thread> outer;
  for (int t = 0; t < kOuter; ++t)
    outer.emplace_back([&, t] {
      runChunked(kRows, 3, 2, [&](int firstRow, int endRow) {
        for (int r = firstRow; r < endRow; ++r)
          runSplit(kCols, 4, [&](int firstCol, int endCol) {
            for (int c = firstCol; c < endCol; ++c) ++hits[t][r * kCols + c];
          });
      });
    });
  for (std::thread& thread : outer) thread.join();
  for (int t = 0; t < kOuter; ++t)
    for (int i = 0; i < kRows * kCols; ++i) ASSERT_EQ(hits[t][i], 1) << t << " " << i;
}

// No helper offered: the body runs once, on the calling thread.
TEST(HelperPool, NoHelpersRunsTheBodyOnTheCallingThreadOnce) {
  std::set<std::thread::id> threads;
  int calls = 0;
  runWithHelpers(0, [&](bool onCallingThread) {
    EXPECT_TRUE(onCallingThread);
    ++calls;
    threads.insert(std::this_thread::get_id());
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

}  // namespace
}  // namespace sw
