// Arena allocator of the feature code.
//
// Detection and matching allocate very many small and medium blocks whose
// lifetimes fall into a few groups (one photograph's pyramid, one tree, one
// run's keypoints). Instead of freeing them one by one, they are carved out
// of large chunks in one of ten independent slots and a whole slot is
// released at once.
//
// Chunks come from the image library's zeroed storage, so that large ones
// (level images) sit on huge pages and are reused once given back; the
// pool records every chunk's size, which the storage needs to take it back.
//
// Chunks begin with an 8-byte header holding the link to the previous chunk
// of the slot, and every request is rounded up to a multiple of 8, so that
// pointers and doubles carved out of a chunk are naturally aligned on 64-bit
// machines. Requests are carved from the top of the current chunk downwards;
// when a request does not fit, a new chunk of at least kMinChunkBytes is
// opened and the free tail of the old one is abandoned.
#pragma once

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <stdexcept>
#include <unordered_map>

namespace sw {

// The slots in use and what they hold.
enum PoolSlot : int {
  kScratchPool = 0,   // reusable scratch of the detector (blur column buffers)
  kImagePool = 1,     // every level image of one photograph
  kTreePool = 3,      // k-d tree nodes
  kKeypointPool = 4,  // keypoints, descriptors, neighbour arrays
};

// Raised when the heap cannot supply a chunk; the message is also written to
// the pool's log.
class PoolAllocationError : public std::runtime_error {
 public:
  PoolAllocationError() : std::runtime_error("SIFT - Failed to allocate memory") {}
};

class FeaturePool {
 public:
  static constexpr int kSlotCount = 10;
  // Bytes of the chunk header (the link to the previous chunk) and the
  // granularity of every request.
  static constexpr size_t kHeaderBytes = 8;
  static constexpr size_t kAlignment = 8;
  static constexpr size_t kMinChunkBytes = 2048;

  // Where chunks come from; by default the zeroed storage. A substitute's
  // chunks go back through std::free, so it must hand out malloc'd memory
  // or null (tests use one that fails).
  using ChunkSource = void* (*)(size_t bytes);

  explicit FeaturePool(ChunkSource source = nullptr);
  // Releases every slot.
  ~FeaturePool();
  FeaturePool(const FeaturePool&) = delete;
  FeaturePool& operator=(const FeaturePool&) = delete;

  // The stream that receives the allocation failure message (may be null).
  void setLog(std::ostream* log) { log_ = log; }

  // A block of at least bytes, 8-byte aligned, uninitialised, valid until
  // the slot is released. Throws PoolAllocationError after logging
  // "SIFT - Failed to allocate memory" when the heap cannot supply a chunk.
  void* allocate(size_t bytes, int slot);

  // Typed convenience: an uninitialised array of count values of T.
  template <typename T>
  T* allocateArray(size_t count, int slot) {
    return static_cast<T*>(allocate(count * sizeof(T), slot));
  }

  // Chunks the slot opens from now on are at least this many bytes
  // (kMinChunkBytes unless set). A slot that will hold many small blocks
  // takes large chunks, so that they come from the zeroed storage's
  // reused mappings rather than each from the heap, whose every new page
  // is a fault.
  void setMinChunkBytes(int slot, size_t bytes) { slots_[slot].minChunkBytes = std::max(bytes, kMinChunkBytes); }

  // Frees every chunk of the slot; all its blocks become invalid.
  void releaseAll(int slot);

  // Bytes still free in the slot's current chunk (0 without a chunk).
  size_t remaining(int slot) const { return slots_[slot].remaining; }
  // Start address of the slot's newest chunk, or null.
  const void* currentChunk(int slot) const { return slots_[slot].newest; }
  // Size in bytes of the slot's newest chunk, or 0.
  size_t currentChunkSize(int slot) const { return slots_[slot].newestSize; }
  // Number of chunks the slot holds.
  int chunkCount(int slot) const;
  // Bytes of all the chunks the slot holds, headers included.
  size_t heldBytes(int slot) const { return slots_[slot].heldBytes; }

 private:
  struct Slot {
    size_t remaining = 0;
    unsigned char* newest = nullptr;  // first kHeaderBytes link to the previous chunk
    size_t newestSize = 0;
    size_t heldBytes = 0;
    size_t minChunkBytes = kMinChunkBytes;
  };
  unsigned char* openChunk(size_t bytes);
  void closeChunk(unsigned char* chunk);

  Slot slots_[kSlotCount];
  ChunkSource source_;
  // Bytes of every chunk from the zeroed storage.
  std::unordered_map<const unsigned char*, size_t> chunkBytes_;
  std::ostream* log_ = nullptr;
};

}  // namespace sw
