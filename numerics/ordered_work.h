// Work items run on several threads and finished one by one in their own
// order, so that whatever the finishing step writes (log lines, progress,
// results that depend on order) comes out as from a plain loop, whatever the
// number of threads.
#pragma once

#include <cstdint>
#include <functional>

namespace sw {

// The number of threads a run uses when none is asked for: every core the
// process may run on (its affinity, as taskset or a container's cpuset
// sets it), at least 1.
int defaultThreadCount();

// Runs work(i, worker) for every item i in 0..count-1 on up to `threads`
// threads (worker is 0..threads-1; whatever a worker owns is used by one
// item at a time), starting items in index order with at most `window`
// started and not yet finished. finish(i) runs on the calling thread, in
// index order, once item i is done. With one thread (or one item) this is
// the plain loop work(i, 0); finish(i), on the calling thread.
//
// The first exception in item order, from work or finish, is rethrown on
// the calling thread after every thread has stopped; no item starts after
// it was seen and no later item is finished.
void runOrdered(int count, int threads, int window, const std::function<void(int item, int worker)>& work,
                const std::function<void(int item)>& finish);

// Splits 0..count-1 into up to `threads` consecutive ranges of about equal
// length and runs work(begin, end) for each, the first on the calling
// thread, waiting for all. For loops whose iterations are independent (each
// writes only its own rows), so the result is that of one plain loop. The
// first exception in range order is rethrown after all ranges have ended.
void runSplit(int count, int threads, const std::function<void(int begin, int end)>& work);

// As runSplit, for loops whose iterations cost unevenly (rows of a warped
// photograph that only partly cover the picture, or memory touched for the
// first time): 0..count-1 is cut into ranges of `grain` items that up to
// `threads` threads take in turn as they finish one, so no thread waits
// while another has a long range left. Every iteration must write only its
// own results, so the result is that of one plain loop. After the first
// exception no further range is started; the exception of the earliest
// range that threw is rethrown once all threads have stopped.
void runChunked(int count, int threads, int grain, const std::function<void(int begin, int end)>& work);

// The threads worth starting for `work` units of a pass when a thread costs
// about as much as `perThread` units: at most `threads`, at least 1.
int usefulThreads(int64_t work, int64_t perThread, int threads);

}  // namespace sw
