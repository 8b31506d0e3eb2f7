#include "features/feature_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>

#include "features/level_image.h"

namespace sw {
namespace {

ptrdiff_t offsetInChunk(const FeaturePool& pool, int slot, const void* block) {
  return static_cast<const unsigned char*>(block) - static_cast<const unsigned char*>(pool.currentChunk(slot));
}

TEST(FeaturePool, SmallRequestsShareOneChunkCarvedFromTheTop) {
  FeaturePool pool;
  void* first = pool.allocate(10, kImagePool);
  EXPECT_EQ(pool.currentChunkSize(kImagePool), 2048u);
  EXPECT_EQ(offsetInChunk(pool, kImagePool, first), 2032);  // 8 header + 2040 - 16
  void* second = pool.allocate(10, kImagePool);
  EXPECT_EQ(offsetInChunk(pool, kImagePool, second), 2016);
  EXPECT_EQ(pool.chunkCount(kImagePool), 1);
  EXPECT_EQ(pool.remaining(kImagePool), 2048u - 8u - 32u);
}

TEST(FeaturePool, ChunkSizeFollowsTheRoundedRequest) {
  struct Case {
    size_t request;
    size_t chunk;
  };
  const Case cases[] = {
      {1, 2048}, {2040, 2048}, {2041, 2056}, {2045, 2056}, {2048, 2056}, {100000, 100008},
  };
  for (const Case& c : cases) {
    FeaturePool pool;
    void* block = pool.allocate(c.request, kTreePool);
    EXPECT_EQ(pool.currentChunkSize(kTreePool), c.chunk) << c.request;
    EXPECT_EQ(offsetInChunk(pool, kTreePool, block) + static_cast<ptrdiff_t>((c.request + 7) / 8 * 8),
              static_cast<ptrdiff_t>(c.chunk))
        << "the first block ends at the top of its chunk, request " << c.request;
  }
}

// A slot given a larger smallest chunk opens chunks of that size for small
// requests and of the rounded request for larger ones; the other slots keep
// the pool's smallest, and a setting below it changes nothing.
TEST(FeaturePool, ASlotsSmallestChunkAppliesToThatSlotAlone) {
  struct Case {
    size_t smallest;
    size_t request;
    size_t chunk;
  };
  const Case cases[] = {
      {262144, 1, 262144}, {262144, 262136, 262144}, {262144, 262137, 262152}, {100, 1, 2048}, {0, 2041, 2056},
  };
  for (const Case& c : cases) {
    FeaturePool pool;
    pool.setMinChunkBytes(kKeypointPool, c.smallest);
    void* block = pool.allocate(c.request, kKeypointPool);
    pool.allocate(1, kImagePool);
    EXPECT_EQ(pool.currentChunkSize(kKeypointPool), c.chunk) << c.smallest << " " << c.request;
    EXPECT_EQ(offsetInChunk(pool, kKeypointPool, block) + static_cast<ptrdiff_t>((c.request + 7) / 8 * 8),
              static_cast<ptrdiff_t>(c.chunk));
    EXPECT_EQ(pool.currentChunkSize(kImagePool), 2048u) << c.smallest;
  }
  // Every later chunk of the slot is as large, and blocks never straddle two.
  FeaturePool pool;
  pool.setMinChunkBytes(kKeypointPool, 65536);
  for (int i = 0; i < 100; ++i) pool.allocate(1000, kKeypointPool);
  EXPECT_EQ(pool.chunkCount(kKeypointPool), 2);
  EXPECT_EQ(pool.heldBytes(kKeypointPool), 2u * 65536u);
  EXPECT_EQ(pool.remaining(kKeypointPool), 65528u - (100u - 65u) * 1000u);
  pool.releaseAll(kKeypointPool);
  EXPECT_EQ(pool.heldBytes(kKeypointPool), 0u);
}

TEST(FeaturePool, ExactRemainderFitsAndOneMoreOpensAChunk) {
  FeaturePool pool;
  pool.allocate(1000, kKeypointPool);
  const size_t left = pool.remaining(kKeypointPool);
  ASSERT_EQ(left, 2040u - 1000u);
  void* exact = pool.allocate(left, kKeypointPool);
  EXPECT_EQ(pool.chunkCount(kKeypointPool), 1);
  EXPECT_EQ(offsetInChunk(pool, kKeypointPool, exact), 8);
  EXPECT_EQ(pool.remaining(kKeypointPool), 0u);

  FeaturePool other;
  other.allocate(1000, kKeypointPool);
  other.allocate(other.remaining(kKeypointPool) + 1, kKeypointPool);
  EXPECT_EQ(other.chunkCount(kKeypointPool), 2);
  // The request (1041 rounded to 1048) comes from a fresh chunk; the old
  // tail is abandoned.
  EXPECT_EQ(other.currentChunkSize(kKeypointPool), 2048u);
  EXPECT_EQ(other.remaining(kKeypointPool), 2040u - 1048u);
}

TEST(FeaturePool, BlocksAreAlignedForPointersAndDoubles) {
  FeaturePool pool;
  for (size_t size : {1u, 3u, 5u, 13u, 36u, 2047u, 4u}) {
    auto address = reinterpret_cast<uintptr_t>(pool.allocate(size, kKeypointPool));
    EXPECT_EQ(address % 8, 0u) << size;
  }
}

TEST(FeaturePool, ReleaseFreesOnlyItsSlot) {
  FeaturePool pool;
  pool.releaseAll(7);  // never used: nothing to free
  EXPECT_EQ(pool.remaining(7), 0u);
  EXPECT_EQ(pool.chunkCount(7), 0);

  for (int k = 0; k < 5; ++k) pool.allocate(1500, kImagePool);
  pool.allocate(10, kTreePool);
  EXPECT_EQ(pool.chunkCount(kImagePool), 5);
  pool.releaseAll(kImagePool);
  EXPECT_EQ(pool.chunkCount(kImagePool), 0);
  EXPECT_EQ(pool.remaining(kImagePool), 0u);
  EXPECT_EQ(pool.currentChunk(kImagePool), nullptr);
  EXPECT_EQ(pool.chunkCount(kTreePool), 1);
  // The slot is usable again after a release.
  pool.allocate(10, kImagePool);
  EXPECT_EQ(pool.chunkCount(kImagePool), 1);
}

TEST(FeaturePool, HeldBytesCountEveryChunkOfTheSlotUntilItsRelease) {
  FeaturePool pool;
  EXPECT_EQ(pool.heldBytes(kImagePool), 0u);
  pool.allocate(10, kImagePool);      // a chunk of the minimum size
  pool.allocate(20, kImagePool);      // from the same chunk
  pool.allocate(100000, kImagePool);  // a chunk of its own
  pool.allocate(10, kTreePool);
  EXPECT_EQ(pool.heldBytes(kImagePool), 2048u + 100008u);
  EXPECT_EQ(pool.heldBytes(kTreePool), 2048u);
  pool.releaseAll(kImagePool);
  EXPECT_EQ(pool.heldBytes(kImagePool), 0u);
  EXPECT_EQ(pool.heldBytes(kTreePool), 2048u);
}

TEST(FeaturePool, ChunksOfEverySizeGoBackTheirOwnWay) {
  // Small chunks come from the heap, large ones from mappings of the zeroed
  // storage where the system offers huge pages; each must go back where it
  // came from (the heap would abort on a mapping, and the sanitizer would
  // report a heap block left behind).
  for (size_t request : {size_t{3000}, size_t{1} << 20, (size_t{5} << 20) + 8}) {
    FeaturePool pool;
    auto* samples = static_cast<unsigned char*>(pool.allocate(request, kImagePool));
    samples[0] = 1;
    samples[request - 1] = 2;
    pool.allocate(request * 2, kImagePool);
    EXPECT_EQ(pool.heldBytes(kImagePool), (request + 8) + (2 * request + 8)) << request;
    pool.releaseAll(kImagePool);
    EXPECT_EQ(pool.heldBytes(kImagePool), 0u);
    pool.allocate(request, kTreePool);
  }  // the destructor gives back the tree slot's chunk
}

void* noMemory(size_t) { return nullptr; }

TEST(FeaturePool, HeapFailureIsLoggedAndThrown) {
  FeaturePool pool(&noMemory);
  std::ostringstream log;
  pool.setLog(&log);
  EXPECT_THROW(pool.allocate(16, kImagePool), PoolAllocationError);
  EXPECT_EQ(log.str(), "SIFT - Failed to allocate memory\n");
  EXPECT_EQ(pool.chunkCount(kImagePool), 0);
  EXPECT_EQ(pool.remaining(kImagePool), 0u);
}

TEST(FeaturePool, ImpossibleSizeIsAFailureNotAWrapAround) {
  FeaturePool pool;
  std::ostringstream log;
  pool.setLog(&log);
  EXPECT_THROW(pool.allocate(SIZE_MAX - 3, kImagePool), PoolAllocationError);
  EXPECT_EQ(log.str(), "SIFT - Failed to allocate memory\n");
}

TEST(LevelImage, RowsAreContiguousAndCopiesAreDeep) {
  FeaturePool pool;
  LevelImage* image = allocateLevelImage(pool, 3, 5, kImagePool);
  ASSERT_EQ(image->rows, 3);
  ASSERT_EQ(image->cols, 5);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(image->row[r], image->row[0] + r * 5);
    for (int c = 0; c < 5; ++c) image->at(r, c) = static_cast<float>(10 * r + c);
  }
  LevelImage* copy = copyLevelImage(pool, *image, kTreePool);
  image->at(2, 4) = -1;
  EXPECT_EQ(copy->rows, 3);
  EXPECT_EQ(copy->cols, 5);
  EXPECT_NE(copy->row[0], image->row[0]);
  EXPECT_EQ(copy->at(2, 4), 24.0f);
  EXPECT_EQ(copy->at(1, 3), 13.0f);
}

}  // namespace
}  // namespace sw
