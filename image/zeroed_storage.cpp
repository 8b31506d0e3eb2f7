#include "image/zeroed_storage.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace sw {

namespace {

constexpr size_t kHugePageBytes = size_t{2} << 20;
// Below this a request is not worth a mapping of its own: the rounding to
// whole huge pages would waste too large a share of it.
constexpr size_t kMappedBytes = size_t{1} << 20;

// The kernel reports its policy as "always [madvise] never", the chosen one
// in brackets; only "never" refuses the marked mappings.
bool hugePagesOffered() {
  std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string policy;
  if (!std::getline(file, policy)) return false;
  return policy.find("[never]") == std::string::npos && policy.find('[') != std::string::npos;
}

size_t mappedLength(size_t bytes) { return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes; }

void* mapAligned(size_t bytes) {
  const size_t length = mappedLength(bytes);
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

}  // namespace

bool mapsOnItsOwn(size_t bytes) noexcept {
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
  if (mapsOnItsOwn(bytes)) return mapAligned(bytes);
  return std::calloc(bytes == 0 ? 1 : bytes, 1);
}

void releaseZeroed(void* p, size_t bytes) noexcept {
  if (!p) return;
  if (mapsOnItsOwn(bytes))
    munmap(p, mappedLength(bytes));
  else
    std::free(p);
}

}  // namespace sw
