// Zeroed storage for large sample arrays.
//
// A photograph-sized working image touches tens of thousands of fresh
// 4 KiB pages, and each first touch is a trip through the kernel, which
// also clears the page; on a virtual machine both can cost more than the
// arithmetic done on the page. Where the kernel offers transparent huge
// pages, arrays from 64 KiB up therefore come from mappings aligned to
// 2 MiB and marked for huge pages, so that one fault brings in 2 MiB.
//
// An array given back is kept mapped rather than returned, and the next
// request it fits gets it cleared by a plain memset, with no fault. A
// request no kept range fits alone gets the kept ranges' whole huge pages
// moved to the front of its new mapping (the system moves the pages with
// their contents, without clearing them again), so that pages faulted in
// once serve the later arrays of other sizes too. What is kept never makes
// the storage hold more than the most it has had in use at once, give or
// take one huge page: the process's peak is what it would be without
// keeping. Elsewhere, and for small arrays, the storage comes
// from calloc, whose freed blocks the C library keeps in the same spirit.
#pragma once

#include <cstddef>

namespace sw {

// At least bytes of zeroed memory, aligned for any sample type; null when
// the system has none. Give it back with releaseZeroed and the same count.
// Safe to call from any thread.
void* allocateZeroed(size_t bytes) noexcept;
void releaseZeroed(void* p, size_t bytes) noexcept;

// Whether allocateZeroed serves a request of this many bytes from its
// mappings (otherwise from calloc).
bool fromMappedStorage(size_t bytes) noexcept;

// Kept helper threads (runWithHelpers) that may help fault in the fresh
// pages of a new array of 4 MiB and more before it is handed out; 0, the
// default, leaves each page to be faulted in where it is first touched.
// On a virtual machine a first touch can wait on the host for much longer
// than the kernel takes to clear the page, and the waits of several
// processors overlap: an array faulted in by idle processors side by side
// is ready sooner than one faulted in by the thread that writes it, page
// after page. Every page of such an array is then in memory, also those
// its owner would only ever have read as zero. Helpers busy elsewhere do
// not join, and the caller faults in what is left. A run sets this from
// its thread count. Returns the setting it replaces.
int setFaultInHelpers(int helpers) noexcept;

// Returns the kept arrays to the system and forgets the peak in use, so
// that an idle program (between runs of the desktop program) holds none.
void releaseKeptStorage() noexcept;

// Bytes of mapped ranges kept for reuse.
size_t keptStorageBytes() noexcept;

}  // namespace sw
