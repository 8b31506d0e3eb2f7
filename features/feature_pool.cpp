/*
 * Serves blocks from a chain of chunks per slot and gives a whole chain back at once. Allocation
 * links each new chunk to the one before it, and release and counting walk those links from the
 * newest. The size records, shared by all slots, decide how a chunk goes back.
 */
#include "features/feature_pool.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "image/zeroed_storage.h"

namespace sw {

namespace {

unsigned char* previousChunk(unsigned char* chunk) {
  unsigned char* previous;
  std::memcpy(&previous, chunk, sizeof previous);
  return previous;
}

}  // namespace

FeaturePool::FeaturePool(ChunkSource source) : source_(source) {}

FeaturePool::~FeaturePool() {
  for (int slot = 0; slot < kSlotCount; ++slot) releaseAll(slot);
}

void* FeaturePool::allocate(size_t bytes, int slot) {
  Slot& s = slots_[slot];
  // Leaves room for the rounding and the header, so that neither sum below can wrap round to a
  // small size.
  const size_t maxRequest = std::numeric_limits<size_t>::max() - kHeaderBytes - kAlignment;
  if (bytes > maxRequest) {
    if (log_) *log_ << "SIFT - Failed to allocate memory" << std::endl;
    throw PoolAllocationError();
  }
  bytes = (bytes + kAlignment - 1) / kAlignment * kAlignment;
  if (bytes > s.remaining) {
    size_t size = bytes + kHeaderBytes;
    if (size < s.minChunkBytes) size = s.minChunkBytes;
    unsigned char* chunk = openChunk(size);
    if (!chunk) {
      if (log_) *log_ << "SIFT - Failed to allocate memory" << std::endl;
      throw PoolAllocationError();
    }
    // The link must be stored before newest is replaced, or the older chunks could no longer be
    // reached.
    std::memcpy(chunk, &s.newest, sizeof s.newest);
    s.newest = chunk;
    s.newestSize = size;
    s.heldBytes += size;
    s.remaining = size - kHeaderBytes;
  }
  s.remaining -= bytes;
  // What remains doubles as the block's offset: a fresh 2048-byte chunk has 2040 free, so a
  // 13-byte request, rounded to 16, leaves 2024 and starts at byte 2032.
  return s.newest + kHeaderBytes + s.remaining;
}

void FeaturePool::releaseAll(int slot) {
  Slot& s = slots_[slot];
  unsigned char* chunk = s.newest;
  while (chunk) {
    // Read first, since the link lies inside the chunk being given back.
    unsigned char* previous = previousChunk(chunk);
    closeChunk(chunk);
    chunk = previous;
  }
  s.newest = nullptr;
  s.newestSize = 0;
  s.heldBytes = 0;
  s.remaining = 0;
}

unsigned char* FeaturePool::openChunk(size_t bytes) {
  if (source_) return static_cast<unsigned char*>(source_(bytes));
  auto* chunk = static_cast<unsigned char*>(allocateZeroed(bytes));
  if (!chunk) return nullptr;
  // No slot holds the chunk yet, so a failed record would leak it.
  try {
    chunkBytes_.emplace(chunk, bytes);
  } catch (...) {
    releaseZeroed(chunk, bytes);
    throw;
  }
  return chunk;
}

void FeaturePool::closeChunk(unsigned char* chunk) {
  const auto record = chunkBytes_.find(chunk);
  if (record == chunkBytes_.end()) {
    std::free(chunk);  // the substitute source's
    return;
  }
  releaseZeroed(chunk, record->second);
  chunkBytes_.erase(record);
}

int FeaturePool::chunkCount(int slot) const {
  int count = 0;
  for (unsigned char* chunk = slots_[slot].newest; chunk; chunk = previousChunk(chunk)) ++count;
  return count;
}

}  // namespace sw
