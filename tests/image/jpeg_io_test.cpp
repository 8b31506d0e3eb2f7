#include "image/jpeg_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <exiv2/exiv2.hpp>
#include <jpeglib.h>

#include "image/file_access.h"
#include "image/image.h"
#include "tests/shared_data.h"

namespace sw {
namespace {

namespace fs = std::filesystem;

// Each test works in a folder of its own, removed afterwards.
class JpegIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("sw_jpeg_io_" + std::to_string(::getpid()) + "_" + std::string(info->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

std::vector<char> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Writes a JPEG straight through the library, for the kinds of file the
// program itself never writes (greyscale, CMYK, progressive).
void writeRawJpeg(const std::string& path, const std::vector<uint8_t>& samples, int width, int height,
                  int components, J_COLOR_SPACE space, bool progressive) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = width;
  info.image_height = height;
  info.input_components = components;
  info.in_color_space = space;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(samples.data() + info.next_scanline * width * components);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
}

// A smooth colour pattern that differs along rows, columns and channels,
// so that swapped axes or a wrong stride show as large errors.
ByteImage pattern(int rows, int cols) {
  ByteImage image(rows, cols, 3);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      uint8_t* p = image.pixel(r, c);
      p[0] = static_cast<uint8_t>(40 + 3 * (c % 64));
      p[1] = static_cast<uint8_t>(40 + 3 * (r % 64));
      p[2] = static_cast<uint8_t>(200 - (r + c) % 2);
    }
  return image;
}

float maxDifference(const Image& loaded, const ByteImage& original) {
  float worst = 0;
  for (size_t i = 0; i < original.data.size(); ++i)
    worst = std::max(worst, std::abs(loaded.data[i] - static_cast<float>(original.data[i])));
  return worst;
}

TEST_F(JpegIoTest, RoundTripKeepsSizeAndValues) {
  for (auto [rows, cols] : {std::pair{37, 53}, std::pair{1, 1}, std::pair{64, 9}}) {
    SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(cols));
    ByteImage written = pattern(rows, cols);
    const std::string file = path("round.jpg");
    written.writeJpeg(file, 95);
    Image loaded;
    loaded.loadJpeg(file);
    ASSERT_EQ(loaded.size(), (ImageSize{rows, cols, 3}));
    for (float v : loaded.data) {
      EXPECT_EQ(v, std::floor(v));
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 255.0f);
    }
    EXPECT_LE(maxDifference(loaded, written), 10.0f);
    EXPECT_FALSE(fs::exists(file + ".part"));
  }
}

TEST_F(JpegIoTest, LoaderReplacesTheImageAndARejectedFileLeavesNothingBehind) {
  const int width = 20, height = 12;
  std::vector<uint8_t> grey(width * height);
  for (int i = 0; i < width * height; ++i) grey[i] = static_cast<uint8_t>(7 * i);
  writeRawJpeg(path("grey.jpg"), grey, width, height, 1, JCS_GRAYSCALE, false);
  pattern(height, width).writeJpeg(path("colour.jpg"), 90);
  for (const char* name : {"grey.jpg", "colour.jpg"}) {
    SCOPED_TRACE(name);
    Image loaded(3, 4, 1);
    loaded.loadJpeg(path(name), ExifOrientation::Ignore);
    ASSERT_EQ(loaded.size(), (ImageSize{height, width, 3}));
    for (float v : loaded.data) ASSERT_TRUE(v == std::floor(v) && v >= 0.0f && v <= 255.0f) << v;
  }
  // A rejected file leaves no samples behind.
  writeBytes(path("bad.jpg"), {'n', 'o'});
  Image loaded;
  loaded.loadJpeg(path("colour.jpg"));
  EXPECT_THROW(loaded.loadJpeg(path("bad.jpg")), JpegError);
  EXPECT_TRUE(loaded.empty());
  EXPECT_TRUE(loaded.data.empty());
}

TEST_F(JpegIoTest, QualityReachesTheEncoder) {
  ByteImage written = pattern(64, 64);
  written.writeJpeg(path("q1.jpg"), 1);
  written.writeJpeg(path("q100.jpg"), 100);
  EXPECT_LT(fs::file_size(path("q1.jpg")), fs::file_size(path("q100.jpg")));
  Image best;
  best.loadJpeg(path("q100.jpg"));
  EXPECT_LE(maxDifference(best, written), 4.0f);
}

TEST_F(JpegIoTest, GreyscaleFileGivesThreeEqualChannels) {
  const int width = 24, height = 16;
  std::vector<uint8_t> grey(width * height);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) grey[r * width + c] = static_cast<uint8_t>(10 * c);
  writeRawJpeg(path("grey.jpg"), grey, width, height, 1, JCS_GRAYSCALE, false);
  Image loaded;
  loaded.loadJpeg(path("grey.jpg"));
  ASSERT_EQ(loaded.size(), (ImageSize{height, width, 3}));
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      const float* p = loaded.pixel(r, c);
      EXPECT_EQ(p[0], p[1]);
      EXPECT_EQ(p[0], p[2]);
      EXPECT_NEAR(p[0], 10.0f * c, 6.0f);
    }
}

// Read as grey, a greyscale file gives one channel holding what each of
// the three equal channels holds when it is read as colour: halved while
// decoding or not, by a window or whole, upright or turned by its EXIF
// orientation. A colour file keeps its three channels.
TEST_F(JpegIoTest, GreyFilesReadAsGreyGiveTheSamplesOfEachChannel) {
  const int width = 37, height = 26;
  std::vector<uint8_t> grey(width * height);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>((i * 97 + i / width * 31) % 256);
  const PixelWindow window{3, 5, 14, 20};
  // One channel, each of colour's three there.
  auto expectGreyOf = [](const Image& colour, const Image& asGrey) {
    ASSERT_EQ(asGrey.size(), (ImageSize{colour.rows, colour.cols, 1}));
    for (int r = 0; r < colour.rows; ++r)
      for (int c = 0; c < colour.cols; ++c)
        for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(asGrey.pixel(r, c)[0], colour.pixel(r, c)[ch]) << r << "," << c;
  };
  for (const int tag : {1, 3, 6, 8}) {
    const std::string file = path("grey" + std::to_string(tag) + ".jpg");
    writeRawJpeg(file, grey, width, height, 1, JCS_GRAYSCALE, false);
    if (tag != 1) {
      auto image = Exiv2::ImageFactory::open(file);
      image->readMetadata();
      image->exifData()["Exif.Image.Orientation"] = static_cast<uint16_t>(tag);
      image->writeMetadata();
    }
    for (int levels = 0; levels <= 2; ++levels) {
      SCOPED_TRACE("orientation " + std::to_string(tag) + ", halvings " + std::to_string(levels));
      const auto halvings = [levels](const ImageSize&) { return levels; };
      Image colour, asGrey;
      colour.loadJpegHalved(file, ExifOrientation::Apply, halvings);
      asGrey.loadJpegHalved(file, ExifOrientation::Apply, halvings, GreyFiles::AsGrey);
      expectGreyOf(colour, asGrey);
    }
    SCOPED_TRACE("orientation " + std::to_string(tag) + ", window");
    Image colour, asGrey;
    colour.loadJpegWindow(file, ExifOrientation::Apply, window);
    asGrey.loadJpegWindow(file, ExifOrientation::Apply, window, GreyFiles::AsGrey);
    expectGreyOf(colour, asGrey);
  }
  pattern(12, 9).writeJpeg(path("colour.jpg"), 90);
  Image colour;
  colour.loadJpegHalved(path("colour.jpg"), ExifOrientation::Apply, [](const ImageSize&) { return 0; },
                        GreyFiles::AsGrey);
  EXPECT_EQ(colour.channels, 3);
}

// The photograph kept while it is decoded for its features stands in for
// its file: the bytes are the upright picture's (one channel for a
// greyscale file), and the windows and halvings made from them are the
// floats the file's own decodes give, for colour and grey files, plain and
// progressive, upright or turned, odd sides, windows reaching past the
// picture. A file that fails leaves nothing kept.
TEST_F(JpegIoTest, APhotographKeptWhileDecodingGivesWhatItsFileGives) {
  const int width = 37, height = 26;
  std::vector<uint8_t> grey(width * height), colour(width * height * 3);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>((i * 97 + i / width * 31) % 256);
  for (size_t i = 0; i < colour.size(); ++i) colour[i] = static_cast<uint8_t>((i * 53 + i / 7 * 11) % 256);
  const PixelWindow windows[] = {{0, 0, 1000, 1000}, {3, 5, 14, 20}, {-4, -2, 9, 6}, {20, 30, 40, 40}};
  auto expectSame = [](const Image& actual, const Image& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual.data == std::vector<float>(expected.data.begin(), expected.data.end()));
  };
  for (const bool isGrey : {false, true})
    for (const bool progressive : {false, true})
      for (const int tag : {1, 3, 6, 8}) {
        SCOPED_TRACE(std::string(isGrey ? "grey" : "colour") + (progressive ? ", progressive" : "") +
                     ", orientation " + std::to_string(tag));
        const std::string file = path("kept" + std::to_string(tag) + ".jpg");
        writeRawJpeg(file, isGrey ? grey : colour, width, height, isGrey ? 1 : 3, isGrey ? JCS_GRAYSCALE : JCS_RGB,
                     progressive);
        if (tag != 1) {
          auto image = Exiv2::ImageFactory::open(file);
          image->readMetadata();
          image->exifData()["Exif.Image.Orientation"] = static_cast<uint16_t>(tag);
          image->writeMetadata();
        }
        Image features, plain;
        ByteImage kept(3, 3, 3);
        features.loadJpegHalved(file, ExifOrientation::Apply, [](const ImageSize&) { return 1; }, GreyFiles::AsColour,
                                &kept);
        plain.loadJpegHalved(file, ExifOrientation::Apply, [](const ImageSize&) { return 1; });
        expectSame(features, plain);
        ASSERT_EQ(kept.channels, isGrey ? 1 : 3);
        for (const PixelWindow& w : windows) {
          SCOPED_TRACE("window at " + std::to_string(w.firstRow) + "," + std::to_string(w.firstCol));
          Image fromFile, fromKept;
          fromFile.loadJpegWindow(file, ExifOrientation::Apply, w, GreyFiles::AsGrey);
          photographWindow(kept, w, fromKept);
          expectSame(fromKept, fromFile);
        }
        for (int levels = 1; levels <= 3; ++levels) {
          SCOPED_TRACE("halvings " + std::to_string(levels));
          Image fromFile, fromKept;
          fromFile.loadJpegHalved(file, ExifOrientation::Apply, [levels](const ImageSize&) { return levels; },
                                  GreyFiles::AsGrey);
          halvedPhotograph(kept, levels, fromKept);
          expectSame(fromKept, fromFile);
        }
      }
  Image image;
  ByteImage kept(4, 4, 3);
  EXPECT_THROW(image.loadJpegHalved(path("missing.jpg"), ExifOrientation::Apply, [](const ImageSize&) { return 1; },
                                    GreyFiles::AsColour, &kept),
               JpegError);
  EXPECT_TRUE(kept.empty());
}

TEST_F(JpegIoTest, SharedGreyscalePhotographLoadsAsThreeChannels) {
  SW_REQUIRE_SHARED_DATA();
  Image loaded;
  loaded.loadJpeg(SW_SHARED_DATA "/budapest/budapest1.jpg");
  ASSERT_EQ(loaded.size(), (ImageSize{806, 1142, 3}));
  size_t unequal = 0;
  for (size_t i = 0; i < loaded.data.size(); i += 3)
    unequal += loaded.data[i] != loaded.data[i + 1] || loaded.data[i] != loaded.data[i + 2];
  EXPECT_EQ(unequal, 0u);
}

TEST_F(JpegIoTest, CmykFileIsConvertedToRgb) {
  // Inverted CMYK as Adobe writes it: 255 means no ink. Three 16-column
  // bands: white, full cyan, and no colour ink with half black.
  const int width = 48, height = 16;
  std::vector<uint8_t> cmyk(width * height * 4);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      uint8_t* p = &cmyk[(r * width + c) * 4];
      p[0] = c >= 16 && c < 32 ? 0 : 255;
      p[1] = 255;
      p[2] = 255;
      p[3] = c >= 32 ? 128 : 255;
    }
  writeRawJpeg(path("cmyk.jpg"), cmyk, width, height, 4, JCS_CMYK, false);
  Image loaded;
  loaded.loadJpeg(path("cmyk.jpg"));
  ASSERT_EQ(loaded.size(), (ImageSize{height, width, 3}));
  const float* white = loaded.pixel(8, 8);
  const float* cyan = loaded.pixel(8, 24);
  const float* grey = loaded.pixel(8, 40);
  EXPECT_NEAR(white[0], 255, 4);
  EXPECT_NEAR(white[1], 255, 4);
  EXPECT_NEAR(cyan[0], 0, 4);
  EXPECT_NEAR(cyan[1], 255, 4);
  EXPECT_NEAR(cyan[2], 255, 4);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(grey[k], 128, 4);
}

TEST_F(JpegIoTest, ProgressiveFilesLoad) {
  ByteImage image = pattern(40, 56);
  writeRawJpeg(path("progressive.jpg"), std::vector<uint8_t>(image.data.begin(), image.data.end()), 56, 40, 3, JCS_RGB, true);
  Image loaded;
  loaded.loadJpeg(path("progressive.jpg"));
  ASSERT_EQ(loaded.size(), (ImageSize{40, 56, 3}));
  EXPECT_LE(maxDifference(loaded, image), 10.0f);
}

// The library's own decode of a file, with its own memory manager and
// warnings dropped: the samples of a colour file as RGB, of a grey one as
// one byte a pixel.
std::vector<uint8_t> libraryDecode(const std::string& path, int& width, int& height, int& channels) {
  std::vector<uint8_t> samples;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return samples;
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  errors.emit_message = [](j_common_ptr, int) {};
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  if (info.jpeg_color_space != JCS_GRAYSCALE) info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  width = static_cast<int>(info.output_width);
  height = static_cast<int>(info.output_height);
  channels = info.output_components;
  samples.resize(static_cast<size_t>(width) * height * channels);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = samples.data() + static_cast<size_t>(info.output_scanline) * width * channels;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  return samples;
}

// Progressive files keep their whole-picture coefficients in arrays the
// loader supplies; every sample must still be the library's own, for colour
// and grey, odd sizes, files cut short (whose missing blocks must read as
// zero even in reused memory) and files decoded one after another.
TEST_F(JpegIoTest, ProgressiveFilesGiveTheSamplesOfTheLibrarysOwnDecode) {
  struct Case {
    const char* name;
    int rows, cols, components;
    double kept;  // share of the file's bytes left
  };
  const Case cases[] = {
      {"colour", 40, 56, 3, 1.0},   {"odd colour", 333, 517, 3, 1.0}, {"grey", 101, 77, 1, 1.0},
      {"cut colour", 333, 517, 3, 0.4}, {"cut grey", 101, 77, 1, 0.5},   {"colour again", 333, 517, 3, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteImage image = pattern(c.rows, c.cols);
    std::vector<uint8_t> samples;
    for (int r = 0; r < c.rows; ++r)
      for (int col = 0; col < c.cols; ++col)
        for (int k = 0; k < c.components; ++k) samples.push_back(image.pixel(r, col)[c.components == 1 ? 1 : k]);
    const std::string file = path("progressive.jpg");
    writeRawJpeg(file, samples, c.cols, c.rows, c.components, c.components == 1 ? JCS_GRAYSCALE : JCS_RGB, true);
    if (c.kept < 1.0) {
      std::vector<char> bytes = readBytes(file);
      bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * c.kept));
      writeBytes(file, bytes);
    }
    int width = 0, height = 0, channels = 0;
    const std::vector<uint8_t> expected = libraryDecode(file, width, height, channels);
    ASSERT_EQ(channels, c.components);
    Image loaded;
    ::testing::internal::CaptureStderr();
    loaded.loadJpeg(file);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(loaded.size(), (ImageSize{height, width, 3}));
    size_t differing = 0;
    for (int r = 0; r < height; ++r)
      for (int col = 0; col < width; ++col)
        for (int k = 0; k < 3; ++k)
          differing += loaded.pixel(r, col)[k] !=
                       static_cast<float>(expected[(static_cast<size_t>(r) * width + col) * channels + (channels == 1 ? 0 : k)]);
    EXPECT_EQ(differing, 0u);
  }
}

TEST_F(JpegIoTest, SharedColourPhotographLoadsWhole) {
  SW_REQUIRE_SHARED_DATA();
  Image shared;
  shared.loadJpeg(SW_SHARED_DATA "/exposure/exposure_error_1.jpg");
  EXPECT_EQ(shared.size(), (ImageSize{1536, 2048, 3}));
}

TEST_F(JpegIoTest, BrokenFilesThrowJpegErrorNamingTheFile) {
  pattern(32, 32).writeJpeg(path("good.jpg"), 90);
  const std::vector<char> good = readBytes(path("good.jpg"));
  std::vector<char> garbage = {'\xFF', '\xD8'};
  for (int i = 0; i < 200; ++i) garbage.push_back(static_cast<char>((i * 37 + 11) % 251));
  const std::vector<std::pair<std::string, std::vector<char>>> cases = {
      {"text.jpg", std::vector<char>{'h', 'e', 'l', 'l', 'o', '\n'}},
      {"empty.jpg", {}},
      {"header-cut.jpg", std::vector<char>(good.begin(), good.begin() + 40)},
      {"garbage.jpg", garbage},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    writeBytes(path(name), bytes);
    Image image(2, 2, 3);
    // The library's warnings about the cut data go to standard error.
    ::testing::internal::CaptureStderr();
    try {
      image.loadJpeg(path(name));
      ADD_FAILURE() << "no error";
    } catch (const JpegError& e) {
      EXPECT_NE(std::string(e.what()).find(path(name)), std::string::npos) << e.what();
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(image.empty());
    EXPECT_TRUE(image.data.empty());
  }
}

// A small file whose frame header claims a huge picture is refused from
// the header, naming the file and the size, before any sample exists.
TEST_F(JpegIoTest, AHeaderClaimingTooManyPixelsIsRefusedBeforeDecoding) {
  std::vector<char> bytes;
  {
    pattern(8, 8).writeJpeg(path("small.jpg"), 90);
    bytes = readBytes(path("small.jpg"));
  }
  // The baseline frame header: FF C0, length (2), precision (1), height (2),
  // width (2).
  size_t sof = 0;
  for (size_t i = 0; i + 1 < bytes.size(); ++i)
    if (static_cast<unsigned char>(bytes[i]) == 0xFF && static_cast<unsigned char>(bytes[i + 1]) == 0xC0) {
      sof = i;
      break;
    }
  ASSERT_GT(sof, 0u);
  const auto claim = [&](int height, int width) {
    std::vector<char> claimed = bytes;
    claimed[sof + 5] = static_cast<char>(height >> 8);
    claimed[sof + 6] = static_cast<char>(height & 0xFF);
    claimed[sof + 7] = static_cast<char>(width >> 8);
    claimed[sof + 8] = static_cast<char>(width & 0xFF);
    writeBytes(path("claim.jpg"), claimed);
    return path("claim.jpg");
  };

  Image image;
  try {
    image.loadJpeg(claim(30000, 30000));
    ADD_FAILURE() << "no error";
  } catch (const JpegError& e) {
    EXPECT_EQ(path("claim.jpg") + ": 30000 x 30000 pixels is more than the 268 megapixels a photograph may have",
              std::string(e.what()));
  }
  EXPECT_TRUE(image.empty());

  // One row past 16384 x 16384, the limit, is refused too; a claim the
  // data cannot fill but the limit allows is decoded, the rest grey.
  EXPECT_THROW(image.loadJpeg(claim(16385, 16384)), JpegError);
  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(image.loadJpeg(claim(64, 48)));
  EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(image.size(), (ImageSize{64, 48, 3}));
}

TEST_F(JpegIoTest, FileCutInsideTheImageDataStillDecodes) {
  // A premature end of the entropy-coded data is only a warning: the image
  // keeps its full size.
  ByteImage image = pattern(64, 64);
  image.writeJpeg(path("full.jpg"), 90);
  std::vector<char> bytes = readBytes(path("full.jpg"));
  bytes.resize(bytes.size() * 3 / 4);
  writeBytes(path("cut.jpg"), bytes);
  Image loaded;
  ::testing::internal::CaptureStderr();
  loaded.loadJpeg(path("cut.jpg"));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(loaded.size(), (ImageSize{64, 64, 3}));
}

TEST_F(JpegIoTest, MissingFileThrowsNamingItOnce) {
  const std::string missing = path("nowhere.jpg");
  Image image;
  ::testing::internal::CaptureStderr();
  try {
    image.loadJpeg(missing);
    ADD_FAILURE() << "no error";
  } catch (const JpegError& e) {
    EXPECT_EQ("can't open " + missing, std::string(e.what()));
  }
  // The error is the one report: the job shows it.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

}

TEST_F(JpegIoTest, OnlyRegularFilesAreReadAndNothingBlocks) {
  ASSERT_EQ(0, ::mkfifo(path("pipe.jpg").c_str(), 0600));
  fs::create_directory(path("folder.jpg"));
  const std::pair<const char*, const char*> cases[] = {
      {"pipe.jpg", "is a named pipe, not a file"},
      {"folder.jpg", "is a folder, not a file"},
  };
  for (const auto& [name, why] : cases) {
    SCOPED_TRACE(name);
    Image image;
    try {
      image.loadJpeg(path(name));
      ADD_FAILURE() << "no error";
    } catch (const JpegError& e) {
      EXPECT_EQ(path(name) + " " + why, std::string(e.what()));
    }
    EXPECT_EQ(path(name) + " " + why, regularFileProblem(path(name)));
  }
  EXPECT_EQ("File does not exist: " + path("none.jpg"), regularFileProblem(path("none.jpg")));
  pattern(4, 4).writeJpeg(path("photo.jpg"), 90);
  EXPECT_EQ("", regularFileProblem(path("photo.jpg")));
}

// The sizes the feature stage plans with: read from the header alone, so a
// file cut in its image data still gives them, and whatever cannot be read
// (no JPEG, missing, a folder, a FIFO, which must not block) gives false
// with nothing reported: the decode that follows reports the file.
TEST_F(JpegIoTest, DimensionsComeFromTheHeaderAndFailuresAreQuiet) {
  pattern(240, 321).writeJpeg(path("photo.jpg"), 90);
  std::vector<char> bytes = readBytes(path("photo.jpg"));
  bytes.resize(bytes.size() / 2);
  writeBytes(path("cut.jpg"), bytes);
  std::ofstream(path("text.jpg")) << "this is not a photograph";
  ASSERT_EQ(0, ::mkfifo(path("pipe.jpg").c_str(), 0600));
  fs::create_directory(path("folder.jpg"));

  struct Collect : JpegWarningSink {
    std::vector<std::string> seen;
    void warn(const std::string& file, const std::string& message) override { seen.push_back(file + ": " + message); }
  } sink;
  const JpegWarningScope scope(sink);
  ::testing::internal::CaptureStderr();
  for (const char* name : {"photo.jpg", "cut.jpg"}) {
    int width = 0, height = 0;
    EXPECT_TRUE(readJpegDimensions(path(name), width, height)) << name;
    EXPECT_EQ(width, 321) << name;
    EXPECT_EQ(height, 240) << name;
  }
  for (const char* name : {"text.jpg", "none.jpg", "pipe.jpg", "folder.jpg"}) {
    int width = -1, height = -1;
    EXPECT_FALSE(readJpegDimensions(path(name), width, height)) << name;
  }
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
  EXPECT_TRUE(sink.seen.empty());
}

TEST_F(JpegIoTest, WarningsOfACutFileNameItAndGoToTheInstalledSink) {
  ByteImage image = pattern(256, 256);
  image.writeJpeg(path("full.jpg"), 90);
  std::vector<char> bytes = readBytes(path("full.jpg"));
  bytes.resize(bytes.size() / 2);
  writeBytes(path("cut.jpg"), bytes);

  // Without a sink: standard error, named.
  Image loaded;
  ::testing::internal::CaptureStderr();
  loaded.loadJpeg(path("cut.jpg"));
  EXPECT_EQ("Warning: " + path("cut.jpg") + ": Premature end of JPEG file\n",
            ::testing::internal::GetCapturedStderr());

  struct Collect : JpegWarningSink {
    std::vector<std::string> seen;
    bool refuse = false;
    void warn(const std::string& file, const std::string& message) override {
      seen.push_back(file + ": " + message);
      if (refuse) throw JpegError(file + ": " + message);
    }
  } sink;
  {
    const JpegWarningScope scope(sink);
    ::testing::internal::CaptureStderr();
    loaded.loadJpeg(path("cut.jpg"));
    loaded.loadJpeg(path("full.jpg"));
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
    EXPECT_EQ((std::vector<std::string>{path("cut.jpg") + ": Premature end of JPEG file"}), sink.seen);
    // A sink that refuses the file makes the load fail, leaving nothing.
    sink.refuse = true;
    EXPECT_THROW(loaded.loadJpeg(path("cut.jpg")), JpegError);
    EXPECT_TRUE(loaded.empty());
  }
  // The scope is gone: standard error again.
  ::testing::internal::CaptureStderr();
  loaded.loadJpeg(path("cut.jpg"));
  EXPECT_NE("", ::testing::internal::GetCapturedStderr());
}

TEST_F(JpegIoTest, WritingNeverFollowsALink) {
  const std::string victim = path("victim.txt");
  writeBytes(victim, {'k', 'e', 'e', 'p'});
  const std::string target = path("out.jpg");

  // A link where the partial file goes is refused, by name, and the file it
  // points to stays as it was.
  fs::create_symlink(victim, target + ".part");
  ::testing::internal::CaptureStderr();
  try {
    pattern(8, 8).writeJpeg(target, 90);
    ADD_FAILURE() << "no error";
  } catch (const JpegError& e) {
    EXPECT_NE(std::string(e.what()).find(target + ".part is a symbolic link"), std::string::npos) << e.what();
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ((std::vector<char>{'k', 'e', 'e', 'p'}), readBytes(victim));
  EXPECT_FALSE(fs::exists(target));

  // A stale regular partial file of an interrupted run is replaced.
  fs::remove(target + ".part");
  writeBytes(target + ".part", {'o', 'l', 'd'});
  // A link at the final name is replaced by the file, not written through.
  fs::create_symlink(victim, target);
  pattern(8, 8).writeJpeg(target, 90);
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_FALSE(fs::exists(target + ".part"));
  EXPECT_EQ((std::vector<char>{'k', 'e', 'e', 'p'}), readBytes(victim));
  Image loaded;
  loaded.loadJpeg(target);
  EXPECT_EQ(loaded.size(), (ImageSize{8, 8, 3}));
}

TEST_F(JpegIoTest, WritingIntoMissingFolderThrowsAndCreatesNothing) {
  const std::string target = path("no/such/folder/out.jpg");
  ::testing::internal::CaptureStderr();
  try {
    pattern(4, 4).writeJpeg(target, 90);
    ADD_FAILURE() << "no error";
  } catch (const JpegError& e) {
    EXPECT_NE(std::string(e.what()).find(target), std::string::npos) << e.what();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "can't open " + target + "\n");
  EXPECT_FALSE(fs::exists(path("no")));
}

TEST_F(JpegIoTest, FailedWriteLeavesExistingFileIntact) {
  const std::string target = path("keep.jpg");
  pattern(8, 8).writeJpeg(target, 90);
  const std::vector<char> before = readBytes(target);
  // The library refuses an image without pixels, after the file was opened.
  ByteImage nothing;
  try {
    nothing.writeJpeg(target, 90);
    ADD_FAILURE() << "no error";
  } catch (const JpegError& e) {
    EXPECT_NE(std::string(e.what()).find(target), std::string::npos) << e.what();
  }
  EXPECT_EQ(readBytes(target), before);
  EXPECT_FALSE(fs::exists(target + ".part"));

  // A successful write replaces it.
  pattern(16, 24).writeJpeg(target, 90);
  Image loaded;
  loaded.loadJpeg(target);
  EXPECT_EQ(loaded.size(), (ImageSize{16, 24, 3}));
}

}  // namespace
}  // namespace sw
