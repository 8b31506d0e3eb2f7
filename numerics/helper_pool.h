// Threads kept for the whole process to help with split loops.
//
// A pass over an image is split among threads a few hundred times in one
// run, often for a few milliseconds each. Starting a thread for every pass
// costs more than the system call: on a virtual machine the idle processor
// it lands on may first have to be woken by the host, and the new thread
// began on average a quarter of a millisecond (and at times several) after
// the pass, which its caller then did alone. The helpers here are started
// once and wait between passes, spinning a moment before they sleep so that
// passes that follow one another closely find them awake.
//
// A caller never waits for help that has not begun: it does its own share,
// then closes the job to helpers not yet joined and waits only for those
// that have. So a job offered from inside another job (a loop split within
// a photograph described on a worker) can never wait on a helper that is
// itself waiting, and all the work gets done even if no helper is free.
#pragma once

#include <functional>

namespace sw {

// Runs body(true) on the calling thread and, at the same time, body(false)
// on up to `helpers` kept threads that are free to join before the calling
// thread's own call returns; returns once every call that began has
// returned. body must be safe to run on several threads at once and is
// expected to share its work out itself (for example by taking items from
// an atomic counter), since any number of the offered helpers may take
// part, none included. body must not throw.
void runWithHelpers(int helpers, const std::function<void(bool onCallingThread)>& body);

}  // namespace sw
