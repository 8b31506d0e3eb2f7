#include "image/zeroed_storage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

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

TEST(ZeroedStorage, ArraysGivenBackAreReusedClearedAndNeverHeldBeyondThePeakInUse) {
  const size_t mb = size_t{1} << 20;
  if (!mapsOnItsOwn(8 * mb)) GTEST_SKIP() << "this system offers no huge pages; large arrays come from calloc";
  releaseKeptStorage();
  auto* first = static_cast<unsigned char*>(allocateZeroed(8 * mb));
  void* second = allocateZeroed(4 * mb);  // peak in use: 12 MiB
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  std::memset(first, 0x5a, 8 * mb);
  releaseZeroed(first, 8 * mb);
  EXPECT_EQ(keptStorageBytes(), 8 * mb);

  // A request the kept array holds without wasting half of it again gets
  // it back, cleared. (A fresh mapping could not have the kept array's
  // address: kept arrays are let go only after the new one is mapped.)
  auto* again = static_cast<unsigned char*>(allocateZeroed(7 * mb));
  EXPECT_EQ(again, first);
  size_t nonZero = 0;
  for (size_t i = 0; i < 7 * mb; ++i) nonZero += again[i] != 0;
  EXPECT_EQ(nonZero, 0u);
  EXPECT_EQ(keptStorageBytes(), 0u);

  // A much smaller request is mapped anew, and the 8 MiB kept beside 6 in
  // use would pass the peak of 12: they go back to the system.
  releaseZeroed(again, 7 * mb);
  void* small = allocateZeroed(2 * mb);
  EXPECT_NE(small, static_cast<void*>(first));
  EXPECT_EQ(keptStorageBytes(), 0u);

  // Within the peak, what is given back stays kept until the run ends.
  releaseZeroed(small, 2 * mb);
  releaseZeroed(second, 4 * mb);
  EXPECT_EQ(keptStorageBytes(), 6 * mb);
  void* exact = allocateZeroed(4 * mb);
  EXPECT_EQ(exact, second);
  EXPECT_EQ(keptStorageBytes(), 2 * mb);
  releaseZeroed(exact, 4 * mb);
  releaseKeptStorage();
  EXPECT_EQ(keptStorageBytes(), 0u);
}

TEST(ZeroedStorage, ThreadsTakingAndGivingBackKeepEveryArrayTheirOwn) {
  const size_t bytes = (size_t{3} << 20) + 100;
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        auto* p = static_cast<unsigned char*>(allocateZeroed(bytes));
        if (!p || p[0] != 0 || p[bytes - 1] != 0) ++wrong;
        if (!p) continue;
        std::memset(p, t + 1, bytes);
        std::this_thread::yield();
        if (p[0] != t + 1 || p[bytes - 1] != t + 1) ++wrong;
        releaseZeroed(p, bytes);
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  releaseKeptStorage();
}

}  // namespace
}  // namespace sw
