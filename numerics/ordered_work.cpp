/*
 * Spreads loops over threads and rethrows the exception of the earliest item or range that failed.
 * The ordered run starts its own threads, which share one mutex-guarded state with the calling
 * thread: workers take the next index inside a window, and the caller finishes items in turn,
 * which moves the window on. The split and chunked runs hand out ranges through an atomic counter
 * and keep one exception slot per range.
 */
#include "numerics/ordered_work.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <sched.h>

#include "numerics/helper_pool.h"

namespace sw {

int defaultThreadCount() {
  // The processors this process may run on (taskset, a container's cpuset),
  // not all the system has: threads beyond them only take turns.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  unsigned n = 0;
  // When the call fails n stays 0 and the library is asked instead; it may answer 0 as well, and
  // then the result is 1.
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) n = static_cast<unsigned>(CPU_COUNT(&allowed));
  if (n == 0) n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(std::min(n, 256u));
}

void runOrdered(int count, int threads, int window, const std::function<void(int item, int worker)>& work,
                const std::function<void(int item)>& finish) {
  if (count <= 0) return;
  const int workers = std::max(1, std::min(threads, count));
  window = std::max(1, window);
  if (workers == 1) {
    for (int i = 0; i < count; ++i) {
      work(i, 0);
      finish(i);
    }
    return;
  }

  std::mutex mutex;
  std::condition_variable changed;
  int next = 0;      // the next item to start
  int finished = 0;  // items handed to finish
  bool stop = false;
  std::vector<char> done(count, 0);
  std::vector<std::exception_ptr> errors(count);

  auto workerLoop = [&](int worker) {
    for (;;) {
      int item;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // With window 2, items 0 and 1 start at once; item 2 waits until finish(0) has returned
        // and finished is 1, since 2 < 1 + 2.
        changed.wait(lock, [&] { return stop || next >= count || next < finished + window; });
        if (stop || next >= count) return;
        item = next++;
      }
      std::exception_ptr error;
      try {
        work(item, worker);
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex);
      errors[item] = error;
      done[item] = 1;
      // Items start in index order, so everything before a failed item has been started and the
      // caller can still finish it.
      if (error) stop = true;
      changed.notify_all();
    }
  };

  std::vector<std::thread> pool;
  pool.reserve(workers);
  std::exception_ptr failure;
  // A failed thread start or a throwing finish must still reach the joins below: destroying a
  // joinable std::thread ends the program.
  try {
    for (int w = 0; w < workers; ++w) pool.emplace_back(workerLoop, w);
    for (int i = 0; i < count; ++i) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return done[i] != 0 || (stop && next <= i); });
        if (!done[i]) break;  // never started: an earlier item failed
        if (errors[i]) {
          failure = errors[i];
          break;
        }
      }
      finish(i);
      std::lock_guard<std::mutex> lock(mutex);
      finished = i + 1;
      changed.notify_all();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
    // Wakes workers still waiting for the window to move; without it join would not return.
    changed.notify_all();
  }
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

void runSplit(int count, int threads, const std::function<void(int begin, int end)>& work) {
  if (count <= 0) return;
  const int parts = std::max(1, std::min(threads, count));
  if (parts == 1) {
    work(0, count);
    return;
  }
  std::vector<std::exception_ptr> errors(parts);
  auto run = [&](int p) {
    // The product is taken in 64 bits so that it cannot overflow. Neighbouring ranges share a
    // bound: 10 items in 3 parts give 0..3, 3..6 and 6..10, ends excluded.
    const int begin = static_cast<int>(static_cast<int64_t>(count) * p / parts);
    const int end = static_cast<int>(static_cast<int64_t>(count) * (p + 1) / parts);
    try {
      work(begin, end);
    } catch (...) {
      errors[p] = std::current_exception();
    }
  };
  // Range 0 is the calling thread's; the others go to whoever takes them
  // first, the calling thread included once its own is done.
  std::atomic<int> next{1};
  runWithHelpers(parts - 1, [&](bool onCallingThread) {
    if (onCallingThread) run(0);
    for (int p; (p = next.fetch_add(1)) < parts;) run(p);
  });
  for (const std::exception_ptr& error : errors)
    if (error) std::rethrow_exception(error);
}

void runChunked(int count, int threads, int grain, const std::function<void(int begin, int end)>& work) {
  if (count <= 0) return;
  grain = std::max(grain, 1);
  // Rounds up: 10 items with grain 4 give 13 / 4 = 3 chunks, the last one only 8..10.
  const int chunks = static_cast<int>((static_cast<int64_t>(count) + grain - 1) / grain);
  const int parts = std::max(1, std::min(threads, chunks));
  if (parts == 1) {
    work(0, count);
    return;
  }
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::exception_ptr> errors(static_cast<size_t>(chunks));
  runWithHelpers(parts - 1, [&](bool) {
    // The flag is read before a chunk is taken; chunks already running go on to their end.
    for (int chunk; !failed.load() && (chunk = next.fetch_add(1)) < chunks;) {
      const int begin = static_cast<int>(static_cast<int64_t>(chunk) * grain);
      try {
        work(begin, std::min(count, begin + grain));
      } catch (...) {
        errors[static_cast<size_t>(chunk)] = std::current_exception();
        failed = true;
      }
    }
  });
  for (const std::exception_ptr& error : errors)
    if (error) std::rethrow_exception(error);
}

// perThread must be above 0. 2500 units at 1000 each give 2 + 1 = 3 threads if threads allows it;
// negative work counts as 0 and gives 1.
int usefulThreads(int64_t work, int64_t perThread, int threads) {
  return static_cast<int>(std::min<int64_t>(std::max(threads, 1), std::max<int64_t>(work, 0) / perThread + 1));
}

}  // namespace sw
