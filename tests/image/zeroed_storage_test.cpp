#include "image/zeroed_storage.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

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
    if (fromMappedStorage(bytes)) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u) << bytes;
    }
    releaseZeroed(p, bytes);
  }
}

TEST(ZeroedStorage, TheSmallestRequestsComeFromCalloc) {
  EXPECT_FALSE(fromMappedStorage(0));
  EXPECT_FALSE(fromMappedStorage(16 * 1024));
  // Whether 64 KiB come from the mappings depends on the system's huge
  // pages; where one size does, every larger one does.
  if (fromMappedStorage(64 * 1024)) {
    EXPECT_TRUE(fromMappedStorage(size_t{1} << 30));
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
  if (!fromMappedStorage(8 * mb)) GTEST_SKIP() << "this system offers no huge pages; arrays come from calloc";
  releaseKeptStorage();
  auto* first = static_cast<unsigned char*>(allocateZeroed(8 * mb));
  void* second = allocateZeroed(4 * mb);  // peak in use: 12 MiB
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(keptStorageBytes(), 0u) << "whole huge pages leave nothing over";
  std::memset(first, 0x5a, 8 * mb);
  releaseZeroed(first, 8 * mb);
  EXPECT_EQ(keptStorageBytes(), 8 * mb);

  // A request a kept range holds gets its front back, cleared. (A fresh
  // mapping could not have a kept range's address: kept ranges are let go
  // only after a new one is mapped.)
  auto* again = static_cast<unsigned char*>(allocateZeroed(7 * mb));
  EXPECT_EQ(again, first);
  size_t nonZero = 0;
  for (size_t i = 0; i < 7 * mb; ++i) nonZero += again[i] != 0;
  EXPECT_EQ(nonZero, 0u);
  EXPECT_EQ(keptStorageBytes(), 1 * mb);

  // Pieces given back join again, so one range serves arrays of other sizes.
  releaseZeroed(again, 7 * mb);
  EXPECT_EQ(keptStorageBytes(), 8 * mb);
  auto* front = static_cast<unsigned char*>(allocateZeroed(3 * mb + 1));
  auto* back = static_cast<unsigned char*>(allocateZeroed(4 * mb));
  EXPECT_EQ(front, first);
  EXPECT_EQ(back, first + 3 * mb + 4096) << "requests take whole 4 KiB pages";
  releaseZeroed(back, 4 * mb);
  releaseZeroed(front, 3 * mb + 1);
  EXPECT_EQ(keptStorageBytes(), 8 * mb);
  EXPECT_EQ(allocateZeroed(8 * mb), static_cast<void*>(first));
  EXPECT_EQ(keptStorageBytes(), 0u);

  // A request no kept range holds is mapped anew, with the kept huge pages
  // moved to its front: the kept 4 MiB serve it, and nothing is kept.
  releaseZeroed(second, 4 * mb);  // in use 8, kept 4, peak 12
  EXPECT_EQ(keptStorageBytes(), 4 * mb);
  void* large = allocateZeroed(10 * mb);  // in use 18: the peak
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(keptStorageBytes(), 0u);
  releaseZeroed(large, 10 * mb);
  releaseZeroed(first, 8 * mb);
  EXPECT_EQ(keptStorageBytes(), 18 * mb);
  releaseKeptStorage();
  EXPECT_EQ(keptStorageBytes(), 0u);
}

// Kept ranges apart from each other, none long enough for a request, are
// not left idle while the request faults in fresh pages: their whole huge
// pages move into the new array, cleared, and the array is whole and
// writable, however its pages came.
TEST(ZeroedStorage, KeptRangesTooShortAloneServeALargerArrayTogether) {
  const size_t mb = size_t{1} << 20;
  if (!fromMappedStorage(8 * mb)) GTEST_SKIP() << "this system offers no huge pages; arrays come from calloc";
  releaseKeptStorage();
  auto* a = static_cast<unsigned char*>(allocateZeroed(4 * mb));
  void* between = allocateZeroed(2 * mb);
  auto* b = static_cast<unsigned char*>(allocateZeroed(4 * mb));
  void* after = allocateZeroed(2 * mb);  // peak in use: 12 MiB
  ASSERT_TRUE(a && between && b && after);
  std::memset(a, 0x5a, 4 * mb);
  std::memset(b, 0xa5, 4 * mb);
  releaseZeroed(a, 4 * mb);
  releaseZeroed(b, 4 * mb);
  ASSERT_EQ(keptStorageBytes(), 8 * mb) << "two ranges of 4 MiB, held apart";

  auto* large = static_cast<unsigned char*>(allocateZeroed(6 * mb + 4096));
  ASSERT_NE(large, nullptr);
  // 6 MiB of kept pages moved; the rest of the second range stays kept,
  // beside the rest of the one huge page mapped for the array's last 4 KiB.
  EXPECT_EQ(keptStorageBytes(), 2 * mb + (2 * mb - 4096));
  size_t nonZero = 0;
  for (size_t i = 0; i < 6 * mb + 4096; ++i) nonZero += large[i] != 0;
  EXPECT_EQ(nonZero, 0u);
  std::memset(large, 0x77, 6 * mb + 4096);
  releaseZeroed(large, 6 * mb + 4096);
  releaseZeroed(between, 2 * mb);
  releaseZeroed(after, 2 * mb);
  EXPECT_EQ(keptStorageBytes(), 14 * mb) << "12 MiB taken before and one huge page";
  releaseKeptStorage();
  EXPECT_EQ(keptStorageBytes(), 0u);
}

TEST(ZeroedStorage, SmallArraysShareTheHugePagesOfOneMapping) {
  const size_t kb = 1024;
  if (!fromMappedStorage(300 * kb)) GTEST_SKIP() << "this system offers no huge pages; arrays come from calloc";
  releaseKeptStorage();
  auto* a = static_cast<unsigned char*>(allocateZeroed(300 * kb));
  auto* b = static_cast<unsigned char*>(allocateZeroed(300 * kb));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b, a + 300 * kb);
  EXPECT_EQ(keptStorageBytes(), 2048 * kb - 600 * kb);
  releaseZeroed(a, 300 * kb);
  releaseZeroed(b, 300 * kb);
  EXPECT_EQ(keptStorageBytes(), 2048 * kb);
  releaseKeptStorage();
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

// Pages of [p, p + bytes) the system holds in memory.
size_t residentPages(const void* p, size_t bytes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((bytes + page - 1) / page);
  if (mincore(const_cast<void*>(p), bytes, resident.data()) != 0) return 0;
  size_t count = 0;
  for (unsigned char r : resident) count += r & 1;
  return count;
}

TEST(ZeroedStorage, HelpersFaultInAFreshArrayBeforeItIsHandedOut) {
  const size_t mb = size_t{1} << 20;
  if (!fromMappedStorage(8 * mb)) GTEST_SKIP() << "this system offers no huge pages; arrays come from calloc";
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Without helpers a fresh array waits for its first touch; with them
  // every page is in memory at once, also where the helpers are busy and
  // the caller faults in the pages alone. A mapping below 4 MiB is left to
  // its first touch either way.
  struct Case {
    int helpers;
    size_t bytes;
    bool resident;
  };
  for (const Case& c : {Case{0, 16 * mb, false}, Case{3, 16 * mb, true}, Case{1, 5 * mb + 100, true},
                        Case{3, mb + 100, false}}) {
    releaseKeptStorage();
    const int before = setFaultInHelpers(c.helpers);
    auto* p = static_cast<unsigned char*>(allocateZeroed(c.bytes));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(residentPages(p, c.bytes), c.resident ? (c.bytes + page - 1) / page : 0u)
        << c.helpers << " helpers, " << c.bytes << " bytes";
    size_t nonZero = 0;
    for (size_t i = 0; i < c.bytes; ++i) nonZero += p[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    releaseZeroed(p, c.bytes);
    EXPECT_EQ(setFaultInHelpers(before), c.helpers);
  }
  releaseKeptStorage();
}

TEST(ZeroedStorage, ThreadsTakingArraysWhileOthersAreFaultedInKeepEveryArrayTheirOwn) {
  const size_t mb = size_t{1} << 20;
  if (!fromMappedStorage(8 * mb)) GTEST_SKIP() << "this system offers no huge pages; arrays come from calloc";
  releaseKeptStorage();
  const int before = setFaultInHelpers(3);
  // Large arrays leave the rest of their last huge page kept, and small
  // ones that the other threads take from those rests while further large
  // ones are being faulted in: every array must come zero and keep what
  // its thread writes.
  const size_t sizes[] = {5 * mb + 4096, 300 * 1024, 9 * mb + 100, 700 * 1024, 4 * mb};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 12; ++round) {
        const size_t bytes = sizes[(round + t) % 5];
        auto* p = static_cast<unsigned char*>(allocateZeroed(bytes));
        if (!p) {
          ++wrong;
          continue;
        }
        size_t nonZero = 0;
        for (size_t i = 0; i < bytes; i += 512) nonZero += p[i] != 0;
        if (nonZero != 0 || p[bytes - 1] != 0) ++wrong;
        std::memset(p, t + 1, bytes);
        std::this_thread::yield();
        size_t changed = 0;
        for (size_t i = 0; i < bytes; i += 512) changed += p[i] != t + 1;
        if (changed != 0 || p[bytes - 1] != t + 1) ++wrong;
        releaseZeroed(p, bytes);
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  setFaultInHelpers(before);
  releaseKeptStorage();
}

}  // namespace
}  // namespace sw
