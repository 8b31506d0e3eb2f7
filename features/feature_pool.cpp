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
  dropSpares();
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
    unsigned char* chunk = nullptr;
    bool sparesOfSlot = false;
    for (size_t i = 0; i < spares_.size() && !chunk; ++i) {
      if (spares_[i].slot != slot) continue;
      sparesOfSlot = true;
      if (spares_[i].bytes == size) {
        chunk = spares_[i].chunk;
        spares_[i] = spares_.back();
        spares_.pop_back();
      }
    }
    if (!chunk) {
      if (sparesOfSlot) dropSpares();
      chunk = openChunk(size);
    }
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
    closeChunk(chunk);
    chunk = previous;
  }
  s.newest = nullptr;
  s.newestSize = 0;
  s.heldBytes = 0;
  s.remaining = 0;
}

void FeaturePool::recycleAll(int slot) {
  Slot& s = slots_[slot];
  // The spares' list grows before any chunk leaves the slot, so a failure
  // to grow it loses nothing.
  spares_.reserve(spares_.size() + static_cast<size_t>(chunkCount(slot)));
  for (unsigned char* chunk = s.newest; chunk;) {
    unsigned char* previous = previousChunk(chunk);
    spares_.push_back({chunk, chunks_.at(chunk).bytes, slot});
    chunk = previous;
  }
  s = Slot{};
}

void FeaturePool::dropSpares() {
  for (const SpareChunk& spare : spares_) closeChunk(spare.chunk);
  spares_.clear();
}

size_t FeaturePool::spareBytes() const {
  size_t bytes = 0;
  for (const SpareChunk& spare : spares_) bytes += spare.bytes;
  return bytes;
}

unsigned char* FeaturePool::openChunk(size_t bytes) {
  const bool mapped = !source_ && fromMappedStorage(bytes);
  auto* chunk = static_cast<unsigned char*>(source_ ? source_(bytes) : mapped ? allocateZeroed(bytes) : std::malloc(bytes));
  if (!chunk) return nullptr;
  try {
    chunks_.emplace(chunk, ChunkRecord{bytes, mapped});
  } catch (...) {
    if (mapped)
      releaseZeroed(chunk, bytes);
    else
      std::free(chunk);
    throw;
  }
  return chunk;
}

void FeaturePool::closeChunk(unsigned char* chunk) {
  const auto record = chunks_.find(chunk);
  if (record != chunks_.end() && record->second.mapped)
    releaseZeroed(chunk, record->second.bytes);
  else
    std::free(chunk);
  if (record != chunks_.end()) chunks_.erase(record);
}

int FeaturePool::chunkCount(int slot) const {
  int count = 0;
  for (unsigned char* chunk = slots_[slot].newest; chunk; chunk = previousChunk(chunk)) ++count;
  return count;
}

}  // namespace sw
