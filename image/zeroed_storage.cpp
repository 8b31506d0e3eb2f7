#include "image/zeroed_storage.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "numerics/helper_pool.h"

namespace sw {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr size_t kHugePageBytes = size_t{2} << 20;
constexpr size_t kPageBytes = 4096;
// Smaller requests are left to calloc: its heap serves them without a
// system call, and they are few of the pages a run touches.
constexpr size_t kMappedBytes = size_t{64} << 10;
// Fresh parts of at least this many bytes are faulted in with helpers.
constexpr size_t kFaultInBytes = size_t{4} << 20;

std::atomic<int> faultInHelpers{0};

// Writes a zero into every 4 KiB page of a fresh (still zero) range that
// no other thread has yet, a huge page at a time from a shared counter, on
// the calling thread and the helpers that are free: the kernel then backs
// and clears every page now.
void faultIn(unsigned char* first, size_t length, int helpers) {
  const size_t units = (length + kHugePageBytes - 1) / kHugePageBytes;
  std::atomic<size_t> next{0};
  const auto touch = [&](bool) {
    for (size_t unit; (unit = next.fetch_add(1, std::memory_order_relaxed)) < units;) {
      volatile unsigned char* page = first + unit * kHugePageBytes;
      const size_t end = std::min(kHugePageBytes, length - unit * kHugePageBytes);
      for (size_t offset = 0; offset < end; offset += kPageBytes) page[offset] = 0;
    }
  };
  try {
    runWithHelpers(static_cast<int>(std::min<size_t>(static_cast<size_t>(helpers), units - 1)), touch);
  } catch (...) {
    // No job could be offered: the pages are faulted in as they are used.
  }
}

// The kernel reports its policy as "always [madvise] never", the chosen one
// in brackets; only "never" refuses the marked mappings.
bool hugePagesOffered() {
  std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string policy;
  if (!std::getline(file, policy)) return false;
  return policy.find("[never]") == std::string::npos && policy.find('[') != std::string::npos;
}

size_t roundUp(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

void* mapAligned(size_t length) {
  // Mapped one huge page longer and trimmed, so that what is kept starts on
  // a huge-page boundary: an unaligned range could never use huge pages at
  // its ends.
  void* raw = mmap(nullptr, length + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t kept = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  const uintptr_t end = start + length + kHugePageBytes;
  if (kept > start) munmap(raw, kept - start);
  if (end > kept + length) munmap(reinterpret_cast<void*>(kept + length), end - (kept + length));
  madvise(reinterpret_cast<void*>(kept), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(kept);
}

// The mapped arrays: those handed out with their lengths (whole pages), and
// the ranges kept for reuse, by address. A request takes the shortest kept
// range that holds it, split off its front; a range given back joins the
// kept ranges beside it. So memory a stage has faulted in serves the next
// stage's arrays of other sizes too (a photograph's pyramid, then a block's
// images), and only what no kept range holds is mapped anew, in whole huge
// pages whose rest is kept: arrays of a few hundred kilobytes share huge
// pages rather than each faulting in its own 4 KiB pages.
class MappedArrays {
 public:
  void* take(size_t bytes) {
    const size_t length = roundUp(bytes, kPageBytes);
    void* p = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto best = kept_.end();
      for (auto range = kept_.begin(); range != kept_.end(); ++range)
        if (range->second >= length && (best == kept_.end() || range->second < best->second)) best = range;
      if (best != kept_.end()) {
        const uintptr_t address = best->first;
        const size_t rest = best->second - length;
        // The handed-out record first: if it cannot be made, nothing moved.
        if (!handOut(address, length)) return nullptr;
        kept_.erase(best);
        keptBytes_ -= length + rest;
        if (rest > 0) keep(address + length, rest);
        p = reinterpret_cast<void*>(address);
      }
    }
    if (p) {
      std::memset(p, 0, bytes);
      return p;
    }
    const size_t mapped = roundUp(length, kHugePageBytes);
    p = mapAligned(mapped);
    if (!p) return nullptr;
    const int helpers = faultInHelpers.load(std::memory_order_relaxed);
    bool faultInFirst = false;
    std::vector<std::pair<uintptr_t, size_t>> surplus;
    size_t moved = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!moveKeptInto(reinterpret_cast<uintptr_t>(p), length, moved) ||
          !handOut(reinterpret_cast<uintptr_t>(p), length)) {
        munmap(p, mapped);
        return nullptr;
      }
      // A mapping to be faulted in ahead is faulted in whole, the rest
      // beyond the array included, and that rest is kept only once this is
      // done: until then no other thread can have any of it.
      faultInFirst = helpers > 0 && mapped - moved >= kFaultInBytes;
      if (mapped > length && !faultInFirst) keep(reinterpret_cast<uintptr_t>(p) + length, mapped - length);
      peakInUse_ = std::max(peakInUse_, inUseBytes_);
      // Kept ranges beyond the peak in use (and the part of one huge page a
      // fresh mapping may leave over) go back, the longest first, in whole
      // huge pages: unmapping part of one would split it, and what is left
      // of it would fault in again page by page.
      while (inUseBytes_ + keptBytes_ > peakInUse_ + kHugePageBytes) {
        auto longest = kept_.end();
        for (auto range = kept_.begin(); range != kept_.end(); ++range)
          if (wholeHugePages(*range).second > 0 &&
              (longest == kept_.end() || range->second > longest->second))
            longest = range;
        if (longest == kept_.end()) break;
        const auto [address, length] = *longest;
        const auto [first, count] = wholeHugePages(*longest);
        kept_.erase(longest);
        keptBytes_ -= length;
        surplus.emplace_back(first, count);
        if (first > address) keep(address, first - address);
        if (address + length > first + count) keep(first + count, address + length - (first + count));
      }
    }
    for (const auto& [address, rangeLength] : surplus) munmap(reinterpret_cast<void*>(address), rangeLength);
    // The moved pages hold old samples; the rest is fresh and zero.
    if (moved > 0) std::memset(p, 0, std::min(moved, bytes));
    if (faultInFirst) {
      faultIn(static_cast<unsigned char*>(p) + moved, mapped - moved, helpers);
      if (mapped > length) {
        std::lock_guard<std::mutex> lock(mutex_);
        keep(reinterpret_cast<uintptr_t>(p) + length, mapped - length);
      }
    }
    return p;
  }

  void give(void* p) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto out = handedOut_.find(reinterpret_cast<uintptr_t>(p));
    if (out == handedOut_.end()) return;
    const size_t length = out->second;
    handedOut_.erase(out);
    inUseBytes_ -= length;
    keep(reinterpret_cast<uintptr_t>(p), length);
  }

  void releaseKept() {
    std::map<uintptr_t, size_t> kept;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      kept.swap(kept_);
      keptBytes_ = 0;
      peakInUse_ = inUseBytes_;
    }
    for (const auto& [address, length] : kept) munmap(reinterpret_cast<void*>(address), length);
  }

  size_t keptBytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return keptBytes_;
  }

 private:
  // The huge pages wholly inside a range: first address and length.
  static std::pair<uintptr_t, size_t> wholeHugePages(const std::pair<const uintptr_t, size_t>& range) {
    const uintptr_t first = roundUp(range.first, kHugePageBytes);
    const uintptr_t end = (range.first + range.second) / kHugePageBytes * kHugePageBytes;
    return {first, end > first ? end - first : 0};
  }

  // No kept range holds the request, but together they may: rather than
  // leave them kept while the new array's pages are faulted in afresh, and
  // perhaps given back later as surplus (memory the system had to clear
  // for nothing), the kept pages are moved to the front of the new mapping
  // at dest, the longest first, with their contents, so that only what
  // they do not cover is new. moved tells how much was moved. A move the
  // system refuses (a kept range spanning two of its mappings) leaves that
  // part of dest to be mapped afresh, and the gathering stops there; false
  // only when even that fails, and dest is then no array.
  bool moveKeptInto(uintptr_t dest, size_t length, size_t& moved) {
    moved = 0;
    // Whole huge pages only, to huge-page boundaries: they move as they
    // are, where moving part of one would split it into small pages for
    // good, and every array on them would run with the small pages' cost.
    const size_t wanted = length / kHugePageBytes * kHugePageBytes;
    while (moved < wanted) {
      auto longest = kept_.end();
      for (auto range = kept_.begin(); range != kept_.end(); ++range)
        if (wholeHugePages(*range).second > 0 &&
            (longest == kept_.end() || wholeHugePages(*range).second > wholeHugePages(*longest).second))
          longest = range;
      if (longest == kept_.end()) break;
      const auto [address, size] = *longest;
      const auto [first, whole] = wholeHugePages(*longest);
      const size_t count = std::min(whole, wanted - moved);
      void* target = reinterpret_cast<void*>(dest + moved);
      if (mremap(reinterpret_cast<void*>(first), count, count, MREMAP_MAYMOVE | MREMAP_FIXED, target) == MAP_FAILED) {
        // The kernel unmaps the target before it looks at the source.
        const size_t rest = length - moved;
        if (mmap(target, rest, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
          return false;
        madvise(target, rest, MADV_HUGEPAGE);
        return true;
      }
      kept_.erase(longest);
      keptBytes_ -= size;
      if (first > address) keep(address, first - address);
      if (address + size > first + count) keep(first + count, address + size - (first + count));
      moved += count;
    }
    return true;
  }

  bool handOut(uintptr_t address, size_t length) {
    try {
      handedOut_.emplace(address, length);
    } catch (...) {
      return false;
    }
    inUseBytes_ += length;
    return true;
  }

  // Adds a range to the kept ones, joined with a kept neighbour it touches
  // (the kernel places new mappings next to each other, so ranges of
  // separate mappings often touch). A range that cannot be recorded goes
  // back to the system.
  void keep(uintptr_t address, size_t length) {
    auto next = kept_.lower_bound(address);
    if (next != kept_.begin()) {
      auto previous = std::prev(next);
      if (previous->first + previous->second == address) {
        address = previous->first;
        length += previous->second;
        keptBytes_ -= previous->second;
        kept_.erase(previous);
      }
    }
    if (next != kept_.end() && address + length == next->first) {
      length += next->second;
      keptBytes_ -= next->second;
      next = kept_.erase(next);
    }
    try {
      kept_.emplace_hint(next, address, length);
      keptBytes_ += length;
    } catch (...) {
      munmap(reinterpret_cast<void*>(address), length);
    }
  }

  std::mutex mutex_;
  std::unordered_map<uintptr_t, size_t> handedOut_;
  std::map<uintptr_t, size_t> kept_;
  size_t keptBytes_ = 0;
  size_t inUseBytes_ = 0;
  size_t peakInUse_ = 0;
};

MappedArrays& mappedArrays() {
  static MappedArrays* arrays = new MappedArrays;  // never destroyed: storage may outlive static objects
  return *arrays;
}

}  // namespace

bool fromMappedStorage(size_t bytes) noexcept {
  // The address sanitizer guards only the heap: under it arrays stay there,
  // where an access past one's end is caught.
  if (kAddressSanitizer) return false;
  static const bool offered = [] {
    try {
      return hugePagesOffered();
    } catch (...) {
      return false;
    }
  }();
  return offered && bytes >= kMappedBytes;
}

void* allocateZeroed(size_t bytes) noexcept {
  if (fromMappedStorage(bytes)) {
    try {
      return mappedArrays().take(bytes);
    } catch (...) {
      return nullptr;
    }
  }
  return std::calloc(bytes == 0 ? 1 : bytes, 1);
}

void releaseZeroed(void* p, size_t bytes) noexcept {
  if (!p) return;
  if (!fromMappedStorage(bytes)) {
    std::free(p);
    return;
  }
  try {
    mappedArrays().give(p);
  } catch (...) {
  }
}

int setFaultInHelpers(int helpers) noexcept { return faultInHelpers.exchange(std::max(0, helpers)); }

void releaseKeptStorage() noexcept {
  if (!fromMappedStorage(SIZE_MAX)) return;
  try {
    mappedArrays().releaseKept();
  } catch (...) {
  }
}

size_t keptStorageBytes() noexcept {
  if (!fromMappedStorage(SIZE_MAX)) return 0;
  try {
    return mappedArrays().keptBytes();
  } catch (...) {
    return 0;
  }
}

}  // namespace sw
