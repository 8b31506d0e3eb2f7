#include "image/zeroed_storage.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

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

// The mapped arrays: those handed out with their lengths (a request may get
// a kept array longer than it asked for), and those kept for reuse.
class MappedArrays {
 public:
  void* take(size_t bytes) {
    const size_t length = mappedLength(bytes);
    void* p = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The shortest kept array that holds the request without wasting
      // more than half of it again.
      size_t best = kept_.size();
      for (size_t i = 0; i < kept_.size(); ++i)
        if (kept_[i].length >= length && kept_[i].length <= length + length / 2 &&
            (best == kept_.size() || kept_[i].length < kept_[best].length))
          best = i;
      if (best < kept_.size()) {
        const Array array = kept_[best];
        kept_[best] = kept_.back();
        kept_.pop_back();
        keptBytes_ -= array.length;
        if (!handOut(array)) {
          unmap({array});
          return nullptr;
        }
        p = array.address;
      }
    }
    if (p) {
      std::memset(p, 0, bytes);
      return p;
    }
    p = mapAligned(length);
    if (!p) return nullptr;
    std::vector<Array> surplus;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!handOut({p, length})) {
        munmap(p, length);
        return nullptr;
      }
      peakInUse_ = std::max(peakInUse_, inUseBytes_);
      // Kept arrays beyond the peak in use go back, the longest first.
      std::sort(kept_.begin(), kept_.end(), [](const Array& a, const Array& b) { return a.length < b.length; });
      while (!kept_.empty() && inUseBytes_ + keptBytes_ > peakInUse_) {
        surplus.push_back(kept_.back());
        keptBytes_ -= kept_.back().length;
        kept_.pop_back();
      }
    }
    unmap(surplus);
    return p;
  }

  void give(void* p) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto out = handedOut_.find(p);
    if (out == handedOut_.end()) return;
    const Array array{p, out->second};
    handedOut_.erase(out);
    inUseBytes_ -= array.length;
    try {
      kept_.push_back(array);
      keptBytes_ += array.length;
    } catch (...) {
      munmap(array.address, array.length);
    }
  }

  void releaseKept() {
    std::vector<Array> kept;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      kept.swap(kept_);
      keptBytes_ = 0;
      peakInUse_ = inUseBytes_;
    }
    unmap(kept);
  }

  size_t keptBytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return keptBytes_;
  }

 private:
  struct Array {
    void* address;
    size_t length;
  };

  bool handOut(const Array& array) {
    try {
      handedOut_.emplace(array.address, array.length);
    } catch (...) {
      return false;
    }
    inUseBytes_ += array.length;
    return true;
  }

  static void unmap(const std::vector<Array>& arrays) {
    for (const Array& array : arrays) munmap(array.address, array.length);
  }

  std::mutex mutex_;
  std::unordered_map<void*, size_t> handedOut_;
  std::vector<Array> kept_;
  size_t keptBytes_ = 0;
  size_t inUseBytes_ = 0;
  size_t peakInUse_ = 0;
};

MappedArrays& mappedArrays() {
  static MappedArrays* arrays = new MappedArrays;  // never destroyed: storage may outlive static objects
  return *arrays;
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
  if (mapsOnItsOwn(bytes)) {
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
  if (!mapsOnItsOwn(bytes)) {
    std::free(p);
    return;
  }
  try {
    mappedArrays().give(p);
  } catch (...) {
  }
}

void releaseKeptStorage() noexcept {
  if (!mapsOnItsOwn(SIZE_MAX)) return;
  try {
    mappedArrays().releaseKept();
  } catch (...) {
  }
}

size_t keptStorageBytes() noexcept {
  if (!mapsOnItsOwn(SIZE_MAX)) return 0;
  try {
    return mappedArrays().keptBytes();
  } catch (...) {
    return 0;
  }
}

}  // namespace sw
