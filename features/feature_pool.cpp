#include "features/feature_pool.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace sw {

namespace {

unsigned char* previousChunk(unsigned char* chunk) {
  unsigned char* previous;
  std::memcpy(&previous, chunk, sizeof previous);
  return previous;
}

}  // namespace

FeaturePool::FeaturePool(ChunkSource source)
    : source_(source ? source : [](size_t bytes) { return std::malloc(bytes); }) {}

FeaturePool::~FeaturePool() {
  for (int slot = 0; slot < kSlotCount; ++slot) releaseAll(slot);
}

void* FeaturePool::allocate(size_t bytes, int slot) {
  Slot& s = slots_[slot];
  const size_t maxRequest = std::numeric_limits<size_t>::max() - kHeaderBytes - kAlignment;
  if (bytes > maxRequest) {
    if (log_) *log_ << "SIFT - Failed to allocate memory" << std::endl;
    throw PoolAllocationError();
  }
  bytes = (bytes + kAlignment - 1) / kAlignment * kAlignment;
  if (bytes > s.remaining) {
    size_t size = bytes + kHeaderBytes;
    if (size < kMinChunkBytes) size = kMinChunkBytes;
    auto* chunk = static_cast<unsigned char*>(source_(size));
    if (!chunk) {
      if (log_) *log_ << "SIFT - Failed to allocate memory" << std::endl;
      throw PoolAllocationError();
    }
    std::memcpy(chunk, &s.newest, sizeof s.newest);
    s.newest = chunk;
    s.newestSize = size;
    s.heldBytes += size;
    s.remaining = size - kHeaderBytes;
  }
  s.remaining -= bytes;
  return s.newest + kHeaderBytes + s.remaining;
}

void FeaturePool::releaseAll(int slot) {
  Slot& s = slots_[slot];
  unsigned char* chunk = s.newest;
  while (chunk) {
    unsigned char* previous = previousChunk(chunk);
    std::free(chunk);
    chunk = previous;
  }
  s.newest = nullptr;
  s.newestSize = 0;
  s.heldBytes = 0;
  s.remaining = 0;
}

int FeaturePool::chunkCount(int slot) const {
  int count = 0;
  for (unsigned char* chunk = slots_[slot].newest; chunk; chunk = previousChunk(chunk)) ++count;
  return count;
}

}  // namespace sw
