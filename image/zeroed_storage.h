// Zeroed storage for large sample arrays.
//
// A photograph-sized working image touches tens of thousands of fresh
// 4 KiB pages, and each first touch is a trip through the kernel; on a
// virtual machine that trip can cost more than the arithmetic done on the
// page. Where the kernel offers transparent huge pages, large arrays are
// therefore mapped on their own, aligned to 2 MiB and marked for huge pages,
// so that one fault brings in 2 MiB. Elsewhere, and for small arrays, the
// storage comes from calloc, whose freed blocks the C library keeps for
// reuse (a private mapping per array without huge pages would fault every
// page in again on each use).
#pragma once

#include <cstddef>

namespace sw {

// At least bytes of zeroed memory, aligned for any sample type; null when
// the system has none. Give it back with releaseZeroed and the same count.
void* allocateZeroed(size_t bytes) noexcept;
void releaseZeroed(void* p, size_t bytes) noexcept;

// Whether allocateZeroed maps a request of this many bytes on its own.
bool mapsOnItsOwn(size_t bytes) noexcept;

}  // namespace sw
