/*
 * Checks that pictures streamed to a TIFF in bands of rows come back unchanged, and that the file
 * does not depend on how the rows were banded. A writer takes rows from the top down and builds a
 * ".part" file; commit puts the finished picture under its real name, while a writer destroyed
 * before that leaves the earlier file as it was. Further tests cover the size at which BigTIFF is
 * chosen and the errors for input that cannot be read.
 */
#include "image/tiff_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_files.h"

namespace sw {
namespace {

namespace fs = std::filesystem;

// Distinct samples everywhere, so that a row or tile out of place shows.
template <typename T>
std::vector<T> pattern(int width, int height, int modulus) {
  std::vector<T> samples(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<T>((i * 7919 + i / 3) % modulus);
  return samples;
}

// T has to match bits, uint8_t for 8 and uint16_t for 16. The band heights in chunks are used in
// turn and must be positive, or the writing loop would not advance.
template <typename T>
void roundTrip(int width, int height, int bits, const std::vector<int>& chunks) {
  const fs::path path = testing::freshTestFolder("sw_tiff_") / "pano.tif";
  const std::vector<T> samples = pattern<T>(width, height, bits == 8 ? 256 : 65536);
  const size_t rowSamples = static_cast<size_t>(width) * 3;
  {
    TiffStreamWriter writer(path.string(), width, height, bits, "a tile");
    int row = 0;
    for (size_t k = 0; row < height; ++k) {
      // The last band is cut to the rows left: for 270 rows and bands {24, 512, 7} the calls write
      // 24 and then 246 rows.
      const int count = std::min(chunks[k % chunks.size()], height - row);
      writer.writeRows(samples.data() + row * rowSamples, count);
      row += count;
    }
    EXPECT_FALSE(writer.bigTiff());
    writer.commit();
  }
  EXPECT_FALSE(fs::exists(path.string() + ".part"));
  TiffRowReader reader(path.string());
  EXPECT_EQ(reader.width(), width);
  EXPECT_EQ(reader.height(), height);
  EXPECT_EQ(reader.bitsPerSample(), bits);
  EXPECT_EQ(reader.description(), "a tile");
  std::vector<T> back(samples.size());
  // Read in other pieces than written.
  for (int row = 0; row < height; row += 100)
    reader.readRows(back.data() + row * rowSamples, std::min(100, height - row));
  EXPECT_EQ(back, samples);
}

TEST(Tiff, EightAndSixteenBitPicturesReadBackSampleForSample) {
  // Sizes off the 256-pixel tiles in both directions, and fed in bands of
  // other heights than the tiles'.
  roundTrip<uint8_t>(300, 270, 8, {24, 512, 7});
  // One pixel more than two tiles across and one tile down, so the last tiles hold a single column
  // or row of the picture.
  roundTrip<uint16_t>(513, 257, 16, {256});
  roundTrip<uint8_t>(5, 3, 8, {1});
}

TEST(Tiff, TheSamePixelsMakeTheSameFile) {
  const fs::path folder = testing::freshTestFolder("sw_tiff_");
  const std::vector<uint8_t> samples = pattern<uint8_t>(400, 300, 256);
  for (const char* name : {"a.tif", "b.tif"}) {
    TiffStreamWriter writer((folder / name).string(), 400, 300, 8);
    // Fed differently, written the same.
    const int step = name[0] == 'a' ? 300 : 17;
    // A row is 400 * 3 = 1200 samples. With a step of 17 the last of the 18 calls writes the 11
    // rows left after 289.
    for (int row = 0; row < 300; row += step) writer.writeRows(samples.data() + row * 1200, std::min(step, 300 - row));
    writer.commit();
  }
  EXPECT_EQ(testing::fileBytes(folder / "a.tif"), testing::fileBytes(folder / "b.tif"));
}

TEST(Tiff, BigTiffOnlyWhenFourGigabytesComeNear) {
  struct Case {
    // 65500 * 65500 is already more than a signed 32-bit int holds, hence the 64-bit sides.
    int64_t width, height;
    int bits;
    bool big;
  };
  for (const Case& c : std::vector<Case>{{65500, 65500, 8, true},       // 12.9 GB
                                         {30000, 15000, 8, false},      // 1.35 GB
                                         {30000, 15000, 16, false},     // 2.7 GB
                                         {40000, 20000, 16, true},      // 4.8 GB
                                         {100000, 50000, 8, true},      // 15 GB
                                         {37500, 37500, 8, false},      // 72 MiB below 4 GiB
                                         {37600, 37600, 8, true}}) {    // 51 MiB below: within the margin
    // The size compared is width * height * 3 samples * bytes per sample. The last two cases
    // bracket the margin: 72 MiB below 4 GiB stays classic, 51 MiB below does not.
    EXPECT_EQ(needsBigTiff(c.width, c.height, c.bits), c.big) << c.width << " x " << c.height << " x " << c.bits;
  }
}

TEST(Tiff, AnUnfinishedFileLeavesTheOldOneAndNoPartialFile) {
  const fs::path folder = testing::freshTestFolder("sw_tiff_");
  const fs::path path = folder / "pano.tif";
  {
    std::ofstream old(path);
    old << "the earlier panorama";
  }
  const std::vector<uint8_t> samples = pattern<uint8_t>(64, 64, 256);
  {
    TiffStreamWriter writer(path.string(), 64, 64, 8);
    // Only 10 of the 64 rows are given, so the writer goes out of scope uncommitted and its
    // destructor has to remove the partial file.
    writer.writeRows(samples.data(), 10);
    EXPECT_TRUE(fs::exists(path.string() + ".part"));
    // Finishing with rows missing is refused.
    EXPECT_THROW(writer.finish(), TiffError);
  }
  EXPECT_FALSE(fs::exists(path.string() + ".part"));
  EXPECT_EQ(testing::fileBytes(path), "the earlier panorama");
}

TEST(Tiff, WhatIsNoPictureIsRefusedByName) {
  const fs::path folder = testing::freshTestFolder("sw_tiff_");
  const fs::path path = folder / "not.tif";
  {
    std::ofstream out(path);
    out << "not a TIFF at all";
  }
  try {
    TiffRowReader reader(path.string());
    ADD_FAILURE() << "read";
  } catch (const TiffError& e) {
    EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
  }
  // A missing file raises the same error type as an unreadable one, so callers need one handler
  // for both.
  EXPECT_THROW(TiffRowReader((folder / "missing.tif").string()), TiffError);
}

}  // namespace
}  // namespace sw
