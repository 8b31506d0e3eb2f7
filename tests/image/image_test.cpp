#include "image/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <iterator>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace sw {
namespace {

Image filled(int rows, int cols, int channels, float (*value)(int r, int c, int k)) {
  Image image(rows, cols, channels);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      for (int k = 0; k < channels; ++k) image.pixel(r, c)[k] = value(r, c, k);
  return image;
}

Image constant(int rows, int cols, int channels, float v) {
  Image image(rows, cols, channels);
  for (float& s : image.data) s = v;
  return image;
}

TEST(ImageTest, LayoutIsRowMajorWithInterleavedChannels) {
  Image image(2, 3, 3);
  EXPECT_EQ(image.data.size(), 18u);
  EXPECT_EQ(image.rowStride(), 9);
  *image.pixel(1, 2, 1) = 7;
  EXPECT_EQ(image.data[1 + (2 + 1 * 3) * 3], 7.0f);
  EXPECT_EQ(image.pixel(1, 2) + 1, image.pixel(1, 2, 1));

  image.resize(1, 1, 1);
  EXPECT_EQ(image.data[0], 0.0f);
  image.release();
  EXPECT_TRUE(image.empty());
  EXPECT_EQ(image.size(), (ImageSize{0, 0, 0}));
  EXPECT_TRUE(image.data.empty());
}

TEST(ImageTest, HalvingAveragesBoxesAndDropsOddEdges) {
  Image in = filled(5, 7, 3, [](int r, int c, int k) {
    // The last row and column are far off so that reading them shows.
    if (r == 4 || c == 6) return 1e6f;
    return 100.0f * r + 10.0f * c + k;
  });
  Image out = halveImage(in);
  ASSERT_EQ(out.size(), (ImageSize{2, 3, 3}));
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(out.pixel(r, c)[k], 100.0f * (2 * r + 0.5f) + 10.0f * (2 * c + 0.5f) + k);

  EXPECT_TRUE(halveImage(Image(1, 1, 3)).empty());
  EXPECT_EQ(halveImage(Image(1, 1, 3)).size(), (ImageSize{0, 0, 3}));
  Image two = filled(2, 2, 1, [](int r, int c, int) { return static_cast<float>(1 + r * 2 + c); });
  Image one = halveImage(two);
  ASSERT_EQ(one.size(), (ImageSize{1, 1, 1}));
  EXPECT_EQ(one.data[0], 2.5f);
}

TEST(ImageTest, HalvingSumsInOneOrderForEveryChannelCount) {
  // Bit-exact against 0.25 x (((top left + top right) + bottom right) +
  // bottom left) in float: values of very different size make any other
  // order round differently. One, three and four channels take different
  // loops; the rows are long enough for whole vectors and a tail.
  for (const int channels : {1, 3, 4}) {
    SCOPED_TRACE(channels);
    Image in = filled(6, 77, channels, [](int r, int c, int k) {
      return static_cast<float>(std::sin(0.9 * r + 1.7 * c + 0.3 * k) * ((r + c) % 3 == 0 ? 1e7 : 1.0));
    });
    const Image out = halveImage(in);
    ASSERT_EQ(out.size(), (ImageSize{3, 38, channels}));
    for (int r = 0; r < out.rows; ++r)
      for (int c = 0; c < out.cols; ++c)
        for (int k = 0; k < channels; ++k) {
          const float sum = in.pixel(2 * r, 2 * c)[k] + in.pixel(2 * r, 2 * c + 1)[k] +
                            in.pixel(2 * r + 1, 2 * c + 1)[k] + in.pixel(2 * r + 1, 2 * c)[k];
          ASSERT_EQ(out.pixel(r, c)[k], 0.25f * sum) << r << "," << c << "," << k;
        }
  }
}

TEST(ImageTest, GaussianKernelIsNormalisedSymmetricGaussian) {
  for (float sigma : {0.5f, 1.0f, 2.5f}) {
    SCOPED_TRACE(sigma);
    const int radius = static_cast<int>(std::floor(3 * sigma + 0.5f));
    std::vector<float> taps(2 * radius + 1);
    gaussianKernel(taps.data(), sigma, radius);
    double sum = 0, reference = 0;
    for (int i = -radius; i <= radius; ++i) reference += std::exp(-0.5 * i * i / (sigma * sigma));
    for (int i = -radius; i <= radius; ++i) {
      sum += taps[i + radius];
      EXPECT_EQ(taps[radius + i], taps[radius - i]);
      EXPECT_NEAR(taps[i + radius], std::exp(-0.5 * i * i / (sigma * sigma)) / reference, 1e-7);
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
  }
}

TEST(ImageTest, ConvolveRowsIsATrueConvolutionWithReplicatedEdges) {
  Image row = filled(2, 5, 1, [](int r, int c, int) { return static_cast<float>(10 * r + c + 1); });
  // Taps are applied reversed: a kernel with its weight at index 0 reads
  // the right neighbour, one with its weight at index 2 the left one.
  const float readsRight[3] = {1, 0, 0};
  const float readsLeft[3] = {0, 0, 1};
  Image right = convolveRows(row, readsRight, 1);
  Image left = convolveRows(row, readsLeft, 1);
  const std::vector<float> expectRight = {2, 3, 4, 5, 5, 12, 13, 14, 15, 15};
  const std::vector<float> expectLeft = {1, 1, 2, 3, 4, 11, 11, 12, 13, 14};
  EXPECT_EQ(right.data, expectRight);
  EXPECT_EQ(left.data, expectLeft);

  // A radius wider than the row still replicates the edge pixels.
  const float wide[7] = {0, 0, 0, 0, 0, 0, 1};
  Image far = convolveRows(row, wide, 3);
  EXPECT_EQ(far.data, (std::vector<float>{1, 1, 1, 1, 2, 11, 11, 11, 11, 12}));
}

TEST(ImageTest, ConvolveRowsRoundsInTapOrder) {
  // Bit-exact against the plain per-sample sum in float, taps from the last
  // to the first: any other order or a wider accumulator changes low bits
  // on these values.
  Image in = filled(9, 17, 3, [](int r, int c, int k) {
    return static_cast<float>(std::sin(0.7 * r + 1.3 * c + 2.1 * k) * 1000.0 + 1e-3 * (r * c));
  });
  const int radius = 3;
  const float taps[7] = {0.013f, 0.11f, 0.2371f, 0.3002f, 0.19f, 0.1f, 0.0487f};
  Image out = convolveRows(in, taps, radius);
  for (int r = 0; r < in.rows; ++r)
    for (int c = 0; c < in.cols; ++c)
      for (int k = 0; k < 3; ++k) {
        float s = 0.0f;
        for (int t = 0; t <= 2 * radius; ++t) {
          const int source = std::clamp(c + t - radius, 0, in.cols - 1);
          s += taps[2 * radius - t] * in.pixel(r, source)[k];
        }
        EXPECT_EQ(out.pixel(r, c)[k], s) << r << "," << c << "," << k;
      }
}

TEST(ImageTest, ConvolveSeparableRoundsColumnsInTapOrder) {
  // The column pass gives the bits of the plain per-sample sum down the
  // row-convolved image, taps from the last to the first, edges replicated:
  // on rows fewer than the taps and on rows longer than one strip of it.
  const struct {
    int rows, cols, radius;
  } cases[] = {{9, 17, 3}, {4, 700, 3}, {40, 5, 3}};
  const float taps[7] = {0.013f, 0.11f, 0.2371f, 0.3002f, 0.19f, 0.1f, 0.0487f};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols));
    Image in = filled(c.rows, c.cols, 3, [](int r, int col, int k) {
      return static_cast<float>(std::sin(0.7 * r + 1.3 * col + 2.1 * k) * 1000.0 + 1e-3 * (r * col));
    });
    const Image rows = convolveRows(in, taps, c.radius);
    const Image out = convolveSeparable(in, taps, c.radius);
    ASSERT_EQ(out.size(), in.size());
    for (int r = 0; r < in.rows; ++r)
      for (int col = 0; col < in.cols; ++col)
        for (int k = 0; k < 3; ++k) {
          float s = 0.0f;
          for (int t = 0; t <= 2 * c.radius; ++t) {
            const int source = std::clamp(r + t - c.radius, 0, in.rows - 1);
            s += taps[2 * c.radius - t] * rows.pixel(source, col)[k];
          }
          ASSERT_EQ(out.pixel(r, col)[k], s) << r << "," << col << "," << k;
        }
  }
}

TEST(ImageTest, BlurOfImpulseIsOuterProductOfKernel) {
  // Non-square and three channels, so a mix-up of rows, columns or channels
  // in the transposes moves the response.
  Image in(15, 11, 3);
  in.pixel(7, 4)[1] = 1.0f;
  Image out = gaussianBlur(in, 1.0f);
  ASSERT_EQ(out.size(), in.size());
  float taps[7];
  gaussianKernel(taps, 1.0f, 3);
  for (int r = 0; r < 15; ++r)
    for (int c = 0; c < 11; ++c) {
      const int dr = r - 7, dc = c - 4;
      const float expected = (std::abs(dr) <= 3 && std::abs(dc) <= 3) ? taps[dr + 3] * taps[dc + 3] : 0.0f;
      EXPECT_NEAR(out.pixel(r, c)[1], expected, 1e-8f) << r << "," << c;
      EXPECT_EQ(out.pixel(r, c)[0], 0.0f);
      EXPECT_EQ(out.pixel(r, c)[2], 0.0f);
    }
}

TEST(ImageTest, BlurKeepsConstantImagesConstantIncludingBorders) {
  for (float sigma : {0.7f, 1.0f, 5.0f}) {
    SCOPED_TRACE(sigma);
    Image in = constant(9, 23, 3, 200.0f);
    Image out = gaussianBlur(in, sigma);
    ASSERT_EQ(out.size(), in.size());
    for (float v : out.data) EXPECT_NEAR(v, 200.0f, 2e-4f);
  }
}

TEST(ImageTest, BlurWithTinySigmaReturnsExactCopy) {
  Image in = filled(4, 6, 3, [](int r, int c, int k) { return 0.37f * r - 3.1f * c + k * 11.0f; });
  EXPECT_EQ(gaussianBlur(in, 0.1f).data, in.data);
  EXPECT_EQ(gaussianBlur(in, 0.0f).data, in.data);
}

TEST(ImageTest, TransposeSwapsAxesAndTwiceIsIdentity) {
  Image in = filled(3, 5, 2, [](int r, int c, int k) { return 100.0f * r + 10.0f * c + k; });
  Image t = transposeImage(in);
  ASSERT_EQ(t.size(), (ImageSize{5, 3, 2}));
  EXPECT_EQ(t.pixel(4, 1)[1], in.pixel(1, 4)[1]);
  EXPECT_EQ(t.pixel(2, 0)[0], in.pixel(0, 2)[0]);
  Image back = transposeImage(t);
  EXPECT_EQ(back.size(), in.size());
  EXPECT_EQ(back.data, in.data);
}

// Sides that are not multiples of the transpose's tiles.
TEST(ImageTest, TransposeOfPartialTilesMovesEverySample) {
  Image in = filled(70, 45, 3, [](int r, int c, int k) { return 1000.0f * r + 10.0f * c + k; });
  Image t = transposeImage(in);
  ASSERT_EQ(t.size(), (ImageSize{45, 70, 3}));
  for (int r = 0; r < in.rows; ++r)
    for (int c = 0; c < in.cols; ++c)
      for (int k = 0; k < 3; ++k) ASSERT_EQ(t.pixel(c, r)[k], in.pixel(r, c)[k]) << r << " " << c << " " << k;
}

// Cut into row ranges on several threads, a blur gives the bits of one
// thread, also for negative zeros, which a zero-filled start would lose.
TEST(ImageTest, BlurOnSeveralThreadsGivesTheSameBits) {
  const struct {
    int rows, cols, channels;
    float sigma;
  } cases[] = {{301, 433, 3, 2.5f}, {517, 611, 1, 0.8f}, {64, 5000, 3, 6.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols));
    Image in = filled(c.rows, c.cols, c.channels, [](int r, int col, int k) {
      return ((r * 7 + col * 13 + k) % 5 == 0) ? -0.0f : std::sin(0.1f * r) * 100.0f + 0.37f * col - k;
    });
    const Image one = gaussianBlur(in, c.sigma, 1);
    for (const int threads : {2, 3, 7}) {
      const Image many = gaussianBlur(in, c.sigma, threads);
      ASSERT_EQ(many.size(), one.size());
      EXPECT_EQ(std::memcmp(many.data.data(), one.data.data(), one.data.size() * sizeof(float)), 0) << threads;
    }
  }
}

// Blurred in place, on any number of threads, an image gets the bits the
// blur into another image gives, down to images with fewer rows than the
// kernel reaches or than there are threads, and a sigma too small to blur
// at all. Each row is shown to the visitor once, already blurred, while
// the image still holds its old samples.
TEST(ImageTest, BlurInPlaceGivesTheBitsOfTheBlurIntoAnotherImage) {
  const struct {
    int rows, cols, channels;
    float sigma;
  } cases[] = {{301, 433, 3, 2.5f}, {517, 611, 1, 0.8f}, {64, 500, 3, 6.0f}, {7, 50, 3, 5.0f},
               {2, 9, 1, 1.0f},     {40, 3, 3, 5.0f},    {33, 20, 1, 0.1f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols) + " sigma " + std::to_string(c.sigma));
    const Image in = filled(c.rows, c.cols, c.channels, [](int r, int col, int k) {
      return ((r * 7 + col * 13 + k) % 5 == 0) ? -0.0f : std::sin(0.1f * r) * 100.0f + 0.37f * col - k;
    });
    const Image expected = gaussianBlur(in, c.sigma, 1);
    Image work;
    for (const int threads : {1, 2, 3, 7}) {
      Image image = in;
      std::vector<int> visits(static_cast<size_t>(c.rows), 0);
      std::vector<char> rowsAsExpected(static_cast<size_t>(c.rows), 0), oldRowsKept(static_cast<size_t>(c.rows), 0);
      const size_t rowLength = static_cast<size_t>(c.cols) * c.channels;
      gaussianBlurInPlace(image, c.sigma, work, threads, [&](int row, const float* samples) {
        ++visits[row];
        rowsAsExpected[row] = std::memcmp(samples, expected.pixel(row, 0), rowLength * sizeof(float)) == 0;
        oldRowsKept[row] = std::memcmp(image.pixel(row, 0), in.pixel(row, 0), rowLength * sizeof(float)) == 0;
      });
      ASSERT_EQ(image.size(), expected.size());
      EXPECT_EQ(std::memcmp(image.data.data(), expected.data.data(), expected.data.size() * sizeof(float)), 0)
          << threads << " threads";
      for (int row = 0; row < c.rows; ++row) {
        EXPECT_EQ(visits[row], 1) << "row " << row << ", " << threads << " threads";
        EXPECT_TRUE(rowsAsExpected[row]) << "row " << row << ", " << threads << " threads";
        EXPECT_TRUE(oldRowsKept[row]) << "row " << row << ", " << threads << " threads";
      }
    }
  }
}

// Every resize leaves only zeros, whether the storage is kept (same, fewer
// or as many samples in another shape) or must grow, after samples that
// were not zero.
TEST(ImageTest, ResizeClearsEverySampleWhetherTheStorageIsKeptOrGrown) {
  const ImageSize sizes[] = {{7, 9, 3}, {7, 9, 3}, {2, 5, 1}, {9, 7, 3}, {40, 33, 3}, {1, 1, 1}, {600, 500, 3}};
  Image image;
  for (const ImageSize& size : sizes) {
    image.resize(size.rows, size.cols, size.channels);
    ASSERT_EQ(image.size(), size);
    ASSERT_EQ(image.data.size(), static_cast<size_t>(size.rows) * size.cols * size.channels);
    EXPECT_TRUE(std::all_of(image.data.begin(), image.data.end(), [](float v) { return v == 0.0f && !std::signbit(v); }))
        << size.rows << " x " << size.cols << " x " << size.channels;
    std::fill(image.data.begin(), image.data.end(), -3.5f);
  }
}

// Blurs into images that held other pictures before (larger, smaller,
// another channel count) give the same bits as into fresh ones: whatever
// the reused storage held is overwritten.
TEST(ImageTest, BlurIntoReusedImagesGivesTheBitsOfFreshOnes) {
  const ImageSize sizes[] = {{120, 90, 3}, {30, 41, 1}, {61, 77, 3}, {200, 150, 3}};
  Image out, work;
  for (const ImageSize& size : sizes) {
    SCOPED_TRACE(std::to_string(size.rows) + " x " + std::to_string(size.cols));
    const Image in = filled(size.rows, size.cols, size.channels, [](int r, int c, int k) {
      return std::cos(0.3f * r) * 50.0f + 0.7f * c + 11.0f * k;
    });
    gaussianBlurInto(in, 1.7f, out, work, 2);
    const Image fresh = gaussianBlur(in, 1.7f, 1);
    ASSERT_EQ(out.size(), fresh.size());
    EXPECT_EQ(std::memcmp(out.data.data(), fresh.data.data(), fresh.data.size() * sizeof(float)), 0);
    std::fill(out.data.begin(), out.data.end(), 1e30f);
    std::fill(work.data.begin(), work.data.end(), -1e30f);
  }
}

// A 3 x 4 image with two channels (the second the negative of the first)
// and spans that exercise both passes and their interaction.
struct SpanFixture {
  Image image = filled(3, 4, 2, [](int r, int c, int k) { return (k == 0 ? 1.0f : -1.0f) * (1 + r * 4 + c); });
  ValidSpans spans{{1, 0, 2}, {2, 3, 2}, {1, 0, 0, 2}, {2, 1, 2, 2}};
};

TEST(ImageTest, ExtendOutsideSpansRowPassThenColumnPass) {
  SpanFixture f;
  extendOutsideSpans(f.image, f.spans);
  // Row pass: half the edge value of the row. Column pass (on that result):
  // half the column's edge value added.
  const std::vector<float> expected = {3.5f, 2, 3, 4.25f, 5, 6, 7, 10.75f, 5.5f, 8.5f, 11, 5.5f};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(f.image.data[2 * i], expected[i]) << "pixel " << i;
    EXPECT_EQ(f.image.data[2 * i + 1], -expected[i]) << "pixel " << i;
  }
}

TEST(ImageTest, ExtendOutsideSpansLeavesFullSpansAlone) {
  Image in = filled(2, 3, 3, [](int r, int c, int k) { return 1.0f + r + 2.0f * c + 5.0f * k; });
  Image out = in;
  extendOutsideSpans(out, ValidSpans{{0, 0}, {2, 2}, {0, 0, 0}, {1, 1, 1}});
  EXPECT_EQ(out.data, in.data);
}

TEST(ImageTest, ZeroOutsideSpansClearsRowAndColumnOutsides) {
  SpanFixture f;
  zeroOutsideSpans(f.image, f.spans);
  const std::vector<bool> kept = {false, true, true, false, true, true, true, false, false, false, true, false};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(f.image.data[2 * i] != 0.0f, kept[i]) << "pixel " << i;

  // A row whose span is its last pixel alone keeps only that pixel.
  Image row = constant(1, 5, 1, 9.0f);
  zeroOutsideSpans(row, ValidSpans{{4}, {4}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}});
  EXPECT_EQ(row.data, (std::vector<float>{0, 0, 0, 0, 9}));
}

// The passes cut into row (and column) ranges for several threads must give
// every sample bit for bit as on one thread, on an image large enough to be
// cut, with spans that leave something outside on every side.
TEST(ImageTest, PassesOnSeveralThreadsGiveTheSamplesOfOne) {
  const int rows = 230, cols = 410;
  const Image in = filled(rows, cols, 3, [](int r, int c, int k) {
    return std::sin(0.37f * r + 0.11f * c + k) * 300.0f + 0.25f * static_cast<float>(c % 7);
  });
  ValidSpans spans;
  for (int r = 0; r < rows; ++r) {
    spans.left.push_back((r * 7) % 50);
    spans.right.push_back(cols - 1 - (r * 3) % 40);
  }
  for (int c = 0; c < cols; ++c) {
    spans.top.push_back((c * 5) % 30);
    spans.bottom.push_back(rows - 1 - (c * 11) % 45);
  }
  auto same = [](const Image& a, const Image& b) {
    return a.size() == b.size() && std::memcmp(a.data.data(), b.data.data(), a.data.size() * sizeof(float)) == 0;
  };
  Image extendedOne = in, zeroedOne = in, clampedOne = in;
  extendOutsideSpans(extendedOne, spans, 1);
  zeroOutsideSpans(zeroedOne, spans, 1);
  clampedOne.clampTo255(1);
  ByteImage bytesOne(rows, cols, 3);
  copyRegionToBytes(bytesOne, 0, 0, in, 0, 0, rows - 1, cols - 1, 1);
  for (const int threads : {2, 3, 8}) {
    SCOPED_TRACE(threads);
    Image extended = in, zeroed = in, clamped = in;
    extendOutsideSpans(extended, spans, threads);
    zeroOutsideSpans(zeroed, spans, threads);
    clamped.clampTo255(threads);
    EXPECT_TRUE(same(extended, extendedOne));
    EXPECT_TRUE(same(zeroed, zeroedOne));
    EXPECT_TRUE(same(clamped, clampedOne));
    ByteImage bytes(rows, cols, 3);
    copyRegionToBytes(bytes, 0, 0, in, 0, 0, rows - 1, cols - 1, threads);
    EXPECT_TRUE(bytes.data == std::vector<uint8_t>(bytesOne.data.begin(), bytesOne.data.end()));
  }
}

// Only whole numbers from 0 to 255 are stored as bytes, and they come back
// as the very same floats; anything else leaves the bytes empty.
TEST(ImageTest, WholeSamplesPackIntoBytesAndBackBitForBit) {
  struct Case {
    const char* name;
    float odd;  // one sample among whole ones
    bool packs;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {{"zero", 0.0f, true},
                        {"top", 255.0f, true},
                        {"half", 12.5f, false},
                        {"just below the top", 254.99998f, false},
                        {"negative", -1.0f, false},
                        {"above", 256.0f, false},
                        {"far above, still 8 bits low", 768.0f + 7.0f, false},
                        {"minus zero", -0.0f, false},
                        {"nan", nan, false},
                        {"negative nan", -nan, false},
                        {"infinity", inf, false},
                        {"minus infinity", -inf, false},
                        {"2^31", 2147483648.0f, false},
                        {"-2^31", -2147483648.0f, false},
                        {"2^32", 4294967296.0f, false},
                        {"largest below 2^31", 2147483520.0f, false},
                        {"tiny", 1e-30f, false},
                        {"denormal", 1e-45f, false}};
  // Every position of a 45-sample image: the lanes of the vectors of eight
  // and the samples after the last whole vector.
  for (int at = 0; at < 45; ++at) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(at));
      Image image = filled(3, 5, 3, [](int r, int col, int k) { return static_cast<float>((r * 40 + col * 7 + k) % 256); });
      image.data[at] = c.odd;
      ByteImage bytes(1, 1, 1);
      EXPECT_EQ(packWholeSamples(image, bytes), c.packs);
      if (!c.packs) {
        EXPECT_TRUE(bytes.empty());
        continue;
      }
      ASSERT_EQ(bytes.rows, 3);
      ASSERT_EQ(bytes.cols, 5);
      ASSERT_EQ(bytes.channels, 3);
      Image back(7, 7, 1);
      unpackBytes(bytes, back);
      ASSERT_EQ(back.size(), image.size());
      EXPECT_EQ(std::memcmp(back.data.data(), image.data.data(), image.data.size() * sizeof(float)), 0);
    }
  }
}

TEST(ImageTest, MaskedBlurZeroesOutsideAndSoftensTheBorderDarkening) {
  // Valid region: rows 2..7, columns 3..10 of a 10 x 14 image of 100s.
  const int rows = 10, cols = 14;
  ValidSpans spans;
  for (int r = 0; r < rows; ++r) {
    const bool inside = r >= 2 && r <= 7;
    spans.left.push_back(inside ? 3 : cols - 1);
    spans.right.push_back(inside ? 10 : cols - 1);
  }
  for (int c = 0; c < cols; ++c) {
    const bool inside = c >= 3 && c <= 10;
    spans.top.push_back(inside ? 2 : rows - 1);
    spans.bottom.push_back(inside ? 7 : rows - 1);
  }
  Image in = constant(rows, cols, 3, 100.0f);
  zeroOutsideSpans(in, spans);
  const Image before = in;
  Image masked = maskedGaussianBlur(in, 1.0f, spans);
  // Zero outside its spans, the image comes back exactly as it was.
  EXPECT_EQ(in.data, before.data);
  Image plain = gaussianBlur(in, 1.0f);
  ASSERT_EQ(masked.size(), in.size());
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const bool inside = r >= 2 && r <= 7 && c >= 3 && c <= 10;
      // The bottom-right pixel is the span of the empty rows and columns.
      if (!inside && !(r == rows - 1 && c == cols - 1)) {
        EXPECT_EQ(masked.pixel(r, c)[0], 0.0f) << r << "," << c;
      }
    }
  // At a border pixel the plain blur mixes in the zeros outside; the masked
  // blur mixes in the extension and stays nearer the true level.
  EXPECT_LT(plain.pixel(2, 6)[0], 80.0f);
  EXPECT_GT(masked.pixel(2, 6)[0], plain.pixel(2, 6)[0] + 10.0f);
  // Whole-image spans: the same as a plain blur.
  ValidSpans whole{std::vector<int>(rows, 0), std::vector<int>(rows, cols - 1), std::vector<int>(cols, 0),
                   std::vector<int>(cols, rows - 1)};
  EXPECT_EQ(maskedGaussianBlur(in, 1.0f, whole).data, plain.data);
  // The input is left unchanged.
  EXPECT_EQ(in.pixel(0, 0)[0], 0.0f);
  EXPECT_EQ(in.pixel(4, 5)[0], 100.0f);
}

TEST(ImageTest, ClampTo255) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Image image(1, 8, 1);
  image.data = {-3, 300, 255, nan, 12.5f, inf, -inf, 0};
  image.clampTo255();
  EXPECT_EQ(image.data, (std::vector<float>{0, 255, 255, 255, 12.5f, 255, 0, 0}));
}

TEST(ImageTest, ClampTo255OfALongImageKeepsEverySampleAndTheSignOfZero) {
  // Long enough for the vector loop, every value at every position.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> in = {-3, 300, 255, nan, 12.5f, inf, -inf, 0, -0.0f, 254.99f, 1e-40f};
  const std::vector<float> out = {0, 255, 255, 255, 12.5f, 255, 0, 0, -0.0f, 254.99f, 1e-40f};
  Image image(7, 13, 3);
  for (size_t i = 0; i < image.data.size(); ++i) image.data[i] = in[i % in.size()];
  image.clampTo255();
  for (size_t i = 0; i < image.data.size(); ++i) {
    ASSERT_EQ(image.data[i], out[i % out.size()]) << i;
    ASSERT_EQ(std::signbit(image.data[i]), std::signbit(out[i % out.size()])) << i;
  }
}

TEST(ImageTest, CopyRegionToBytesTruncatesAndPlaces) {
  Image source(2, 4, 3);
  const std::vector<float> values = {254.9f, -0.5f, 0.99f, 256, 300.7f, 1e10f};
  // Region rows 0..1, columns 1..2: fill it with the values, the rest with 77.
  for (float& v : source.data) v = 77;
  int n = 0;
  for (int r = 0; r < 2; ++r)
    for (int c = 1; c <= 2; ++c)
      for (int k = 0; k < 3; ++k) source.pixel(r, c)[k] = values[n++ % values.size()];
  ByteImage dest(4, 5, 3);
  copyRegionToBytes(dest, 1, 2, source, 0, 1, 1, 2);
  const std::vector<uint8_t> expected = {254, 0, 0, 0, 44, 0};
  n = 0;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 5; ++c)
      for (int k = 0; k < 3; ++k) {
        const bool inRegion = r >= 1 && r <= 2 && c >= 2 && c <= 3;
        if (inRegion)
          EXPECT_EQ(*dest.pixel(r, c, k), expected[n++ % expected.size()]) << r << "," << c << "," << k;
        else
          EXPECT_EQ(*dest.pixel(r, c, k), 0) << r << "," << c << "," << k;
      }
}

TEST(ImageTest, CopyRegionToBytesOfNotANumberStoresZero) {
  Image source(1, 1, 1);
  source.data[0] = std::numeric_limits<float>::quiet_NaN();
  ByteImage dest(1, 1, 1);
  dest.data[0] = 9;
  copyRegionToBytes(dest, 0, 0, source, 0, 0, 0, 0);
  EXPECT_EQ(dest.data[0], 0);
}

TEST(ImageTest, CopyRegionToBytesOfLongRowsKeepsTheLowByteOfEveryValue) {
  // Rows long enough for the vector loop, every value at every position.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float value;
    uint8_t byte;
  } cases[] = {{254.9f, 254}, {-0.5f, 0},  {0.99f, 0},         {256.0f, 0},  {300.7f, 44},
               {1e10f, 0},    {-1.5f, 255}, {-258.0f, 254},    {nan, 0},     {inf, 0},
               {-inf, 0},     {-3e9f, 0},   {2147483520.0f, 128}};
  const int count = static_cast<int>(std::size(cases));
  Image source(3, 41, 3);
  for (size_t i = 0; i < source.data.size(); ++i) source.data[i] = cases[i % count].value;
  ByteImage dest(3, 41, 3);
  copyRegionToBytes(dest, 0, 0, source, 0, 0, 2, 40);
  for (size_t i = 0; i < dest.data.size(); ++i) ASSERT_EQ(dest.data[i], cases[i % count].byte) << i;
}

TEST(ImageTest, ChannelGainsAndDifference) {
  Image image = constant(2, 2, 3, 10.0f);
  applyChannelGains(image, {2.0f, 0.5f, 1.0f});
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(image.data[3 * p], 20.0f);
    EXPECT_EQ(image.data[3 * p + 1], 5.0f);
    EXPECT_EQ(image.data[3 * p + 2], 10.0f);
  }
  Image other = constant(2, 2, 3, 4.0f);
  Image d = imageDifference(image, other);
  EXPECT_EQ(d.size(), image.size());
  EXPECT_EQ(d.data[0], 16.0f);
  EXPECT_EQ(d.data[1], 1.0f);
  EXPECT_EQ(d.data[11], 6.0f);
}

}  // namespace
}  // namespace sw
