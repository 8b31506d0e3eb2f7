// Stopping a running job from outside it: the desktop program's Cancel
// button and the command line's signal handlers raise a flag, and the job
// notices it at its next progress step, where the ProgressReporter throws
// JobCancelled. The Stitcher turns that into a cancelled outcome, so the
// stages need no knowledge of it and leave their state as an exception
// would.
#pragma once

#include <atomic>

namespace sw {

// A lock-free atomic flag, so that a signal handler may raise it.
using CancelFlag = std::atomic<bool>;
static_assert(CancelFlag::is_always_lock_free, "a signal handler must be able to raise the flag");

// Thrown at a progress step once cancellation was requested. Deliberately
// not a std::exception: no stage that catches std::exception to name a file
// may swallow it.
struct JobCancelled {};

}  // namespace sw
