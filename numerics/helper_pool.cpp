#include "numerics/helper_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace sw {

namespace {

// A job offered to the helpers: how many more may join, and how many are
// running it now.
struct Job {
  const std::function<void(bool)>* body = nullptr;
  int openSlots = 0;  // guarded by the pool's mutex
  int running = 0;    // guarded by the pool's mutex
  std::condition_variable finished;
};

// How long a helper without work keeps looking before it sleeps.
constexpr auto kSpin = std::chrono::microseconds(200);

class HelperPool {
 public:
  void run(int helpers, const std::function<void(bool)>& body) {
    Job job;
    job.body = &body;
    int offered = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      growTo(helpers);
      job.openSlots = std::min(helpers, static_cast<int>(threads_.size()));
      if (job.openSlots > 0) {
        jobs_.push_back(&job);
        ++pending_;
        offered = job.openSlots;
      }
    }
    // As many sleepers woken as there are places: with many threads kept
    // (a run asked for more than there are cores) the rest sleep on.
    for (int i = 0; i < offered; ++i) wake_.notify_one();
    body(true);
    std::unique_lock<std::mutex> lock(mutex_);
    // No helper joins from now on; the job's record goes once those that
    // joined have left it.
    if (job.openSlots > 0) withdraw(&job);
    job.finished.wait(lock, [&] { return job.running == 0; });
  }

 private:
  // Starts threads until there are `count` (as many as the most any job
  // asked for); a thread the system refuses leaves fewer, and the callers
  // do the rest themselves.
  void growTo(int count) {
    while (static_cast<int>(threads_.size()) < count) {
      try {
        threads_.emplace_back([this] { serve(); });
      } catch (...) {
        return;
      }
    }
  }

  void withdraw(Job* job) {
    job->openSlots = 0;
    const auto place = std::find(jobs_.begin(), jobs_.end(), job);
    if (place != jobs_.end()) {
      jobs_.erase(place);
      --pending_;
    }
  }

  // The oldest job with room for a helper, its slot taken; null if none.
  Job* take() {
    if (jobs_.empty()) return nullptr;
    Job* job = jobs_.front();
    ++job->running;
    if (--job->openSlots == 0) {
      jobs_.pop_front();
      --pending_;
    }
    return job;
  }

  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      Job* job = take();
      if (!job) {
        // Passes often follow each other within microseconds: look again
        // for a moment, without the lock, before going to sleep.
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + kSpin;
        while (pending_.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < until)
          std::this_thread::yield();
        lock.lock();
        job = take();
        if (!job) {
          wake_.wait(lock, [&] { return !jobs_.empty(); });
          continue;
        }
      }
      lock.unlock();
      (*job->body)(false);
      lock.lock();
      if (--job->running == 0 && job->openSlots == 0) job->finished.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job*> jobs_;
  // Jobs with open slots, read without the lock by spinning helpers.
  std::atomic<int> pending_{0};
  std::vector<std::thread> threads_;
};

HelperPool& helperPool() {
  // Never destroyed: its threads wait for work until the process ends.
  static HelperPool* pool = new HelperPool;
  return *pool;
}

}  // namespace

void runWithHelpers(int helpers, const std::function<void(bool)>& body) {
  if (helpers <= 0) {
    body(true);
    return;
  }
  helperPool().run(helpers, body);
}

}  // namespace sw
