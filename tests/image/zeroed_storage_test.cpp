#include "image/zeroed_storage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "image/image.h"

namespace sw {
namespace {

TEST(ZeroedStorage, EverySizeComesZeroedAlignedAndWritable) {
  // Sizes on both sides of every boundary the storage may draw: small
  // calloc blocks, the smallest mapped one, and odd sizes that are rounded
  // up to whole huge pages.
  for (size_t bytes : {size_t{0}, size_t{1}, size_t{4096}, (size_t{1} << 20) - 1, size_t{1} << 20,
                       (size_t{1} << 20) + 1, (size_t{2} << 20) + 12, size_t{9} << 20}) {
    auto* p = static_cast<unsigned char*>(allocateZeroed(bytes));
    ASSERT_NE(p, nullptr) << bytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u) << bytes;
    size_t nonZero = 0;
    for (size_t i = 0; i < bytes; ++i) nonZero += p[i] != 0;
    EXPECT_EQ(nonZero, 0u) << bytes;
    if (bytes > 0) std::memset(p, 0xab, bytes);
    if (mapsOnItsOwn(bytes)) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (size_t{2} << 20), 0u) << bytes;
    }
    releaseZeroed(p, bytes);
  }
}

TEST(ZeroedStorage, OnlyLargeRequestsAreMappedOnTheirOwn) {
  EXPECT_FALSE(mapsOnItsOwn(0));
  EXPECT_FALSE(mapsOnItsOwn(64 * 1024));
  // Whether a megabyte is mapped depends on the system's huge pages; where
  // one size is, every larger one is.
  if (mapsOnItsOwn(size_t{1} << 20)) {
    EXPECT_TRUE(mapsOnItsOwn(size_t{1} << 30));
  }
}

TEST(ZeroedStorage, ImagesGrownOverStorageGivenBackAreZero) {
  // A freed mapping handed out again must not show the old samples: images
  // rely on fresh storage being zero.
  Image image(1000, 1000, 3);
  std::fill(image.data.begin(), image.data.end(), 7.0f);
  image.release();
  Image again(1000, 1000, 3);
  size_t nonZero = 0;
  for (float v : again.data) nonZero += v != 0.0f;
  EXPECT_EQ(nonZero, 0u);
}

}  // namespace
}  // namespace sw
