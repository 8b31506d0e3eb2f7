/*
 * Exercises the image operations of the scale space: blurring, doubling, reduction by one and a
 * half, and gradients. Blurs are held to exact equality with a plain filter written here, and
 * threaded runs to exact equality with a single thread. Resizing and gradients are checked on
 * small formula-made images whose results can be worked out by hand. Each test draws its images
 * from its own pool.
 */
#include "features/scale_space.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "features/lookup_tables.h"
#include "synthetic_scene.h"

namespace sw {
namespace {

// Straightforward separable filter with clamped indices, summing the taps
// left to right: the oracle for the buffered, eight-column implementation.
std::vector<float> referenceBlur(const std::vector<float>& in, int rows, int cols, int kernel) {
  const int taps = blurKernelTaps(kernel);
  // The tap count is odd, so tap number half sits on the sample being filtered.
  const int half = taps / 2;
  const float* k = blurKernel(kernel);
  std::vector<float> mid(in.size()), out(in.size());
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      // The sum stays in float and runs in tap order, because the tests compare for equality and
      // another precision or order would round differently.
      float sum = 0.0f;
      // Clamping repeats the edge sample: with five taps at column 0, taps 0, 1 and 2 all read
      // column 0.
      for (int t = 0; t < taps; ++t) sum += k[t] * in[r * cols + std::clamp(c + t - half, 0, cols - 1)];
      mid[r * cols + c] = sum;
    }
  // The column pass reads only the finished row pass, so mid has to be complete before this loop
  // starts.
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      float sum = 0.0f;
      for (int t = 0; t < taps; ++t) sum += k[t] * mid[std::clamp(r + t - half, 0, rows - 1) * cols + c];
      out[r * cols + c] = sum;
    }
  return out;
}

TEST(ScaleSpace, KernelsAreTheFixedSymmetricTaps) {
  const std::vector<std::vector<float>> halves = {
      {0.4f, 0.24f, 0.06f}, {0.28f, 0.22f, 0.1f, 0.04f}, {0.2305f, 0.1951f, 0.1183f, 0.0514f, 0.02f}};
  for (int kernel = 0; kernel < 3; ++kernel) {
    const int taps = blurKernelTaps(kernel);
    // Stops the test on a wrong count, since the tap's distance from the centre indexes halves
    // below and a longer kernel would read past its end.
    ASSERT_EQ(taps, 5 + 2 * kernel);
    const float* k = blurKernel(kernel);
    double sum = 0;
    for (int t = 0; t < taps; ++t) {
      sum += k[t];
      // Each half is listed from the centre outwards: with seven taps, tap 1 is two away from the
      // centre and must equal 0.1.
      EXPECT_EQ(k[t], halves[kernel][std::abs(t - taps / 2)]) << kernel << " tap " << t;
    }
    // The decimal taps of the widest kernel add up to 1.0001.
    EXPECT_NEAR(sum, 1.0, 1.5e-4) << kernel;
  }
}

TEST(ScaleSpace, BlurMatchesTheDirectFilterExactly) {
  // Sizes around the eight-column blocks, including a single row/column.
  const int sizes[][2] = {{37, 21}, {8, 8}, {9, 17}, {1, 12}, {12, 1}, {30, 64}, {5, 3}};
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> value(0.0f, 255.0f);
  FeaturePool pool;
  // One scratch serves all sizes and kernels, so most blurs run with a buffer already used for
  // another image shape.
  BlurScratch scratch;
  for (int kernel = 0; kernel < 3; ++kernel)
    for (const auto& size : sizes) {
      const int rows = size[0], cols = size[1];
      std::vector<float> samples(static_cast<size_t>(rows) * cols);
      for (float& s : samples) s = value(rng);
      LevelImage* image = allocateLevelImage(pool, rows, cols, kImagePool);
      // A single copy through row[0] relies on the rows lying one after another without padding.
      std::copy(samples.begin(), samples.end(), image->row[0]);
      // Into a second image (the source stays), then in place.
      LevelImage* blurred = allocateLevelImage(pool, rows, cols, kImagePool);
      // This call has to come before the in-place one, which overwrites the source samples.
      blurLevelImage(*image, *blurred, kernel, pool, scratch);
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) ASSERT_EQ(image->at(r, c), samples[r * cols + c]);
      blurLevelImage(*image, kernel, pool, scratch);
      const std::vector<float> expected = referenceBlur(samples, rows, cols, kernel);
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
          ASSERT_EQ(image->at(r, c), expected[r * cols + c])
              << "kernel " << kernel << " size " << rows << "x" << cols << " at " << r << "," << c;
          ASSERT_EQ(blurred->at(r, c), expected[r * cols + c]) << "into a second image";
        }
    }
}

TEST(ScaleSpace, BlurAndGradientsOnThreadsGiveTheSamplesOfOne) {
  // Large enough for the passes to be shared out (several hundred thousand
  // samples), with sides that leave partial column blocks and odd rows.
  const int sizes[][2] = {{701, 501}, {480, 643}, {1200, 130}};
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(0.0f, 255.0f);
  for (const auto& size : sizes) {
    const int rows = size[0], cols = size[1];
    FeaturePool pool;
    BlurScratch scratch;
    LevelImage* source = allocateLevelImage(pool, rows, cols, kImagePool);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) source->at(r, c) = value(rng);
    for (int kernel = 0; kernel < 3; ++kernel) {
      LevelImage* one = allocateLevelImage(pool, rows, cols, kImagePool);
      // The single-threaded blur is the reference for every thread count, and also the input of
      // all gradient runs, so a blur difference cannot show up as a gradient difference.
      blurLevelImage(*source, *one, kernel, pool, scratch, 1);
      LevelImage* oneMagnitude = allocateLevelImage(pool, rows, cols, kImagePool);
      LevelImage* oneAngle = allocateLevelImage(pool, rows, cols, kImagePool);
      computeGradients(*one, *oneMagnitude, *oneAngle, 1);
      for (int threads : {2, 3, 8}) {
        LevelImage* into = allocateLevelImage(pool, rows, cols, kImagePool);
        blurLevelImage(*source, *into, kernel, pool, scratch, threads);
        // Blurring in place destroys its input, and source is still needed for the other thread
        // counts and kernels.
        LevelImage* inPlace = copyLevelImage(pool, *source, kImagePool);
        blurLevelImage(*inPlace, kernel, pool, scratch, threads);
        // Filling both outputs with -1 makes a stray write visible at positions the gradients must
        // leave alone.
        LevelImage* magnitude = test::makeImage(pool, rows, cols, [](int, int) { return -1.0; });
        LevelImage* angle = test::makeImage(pool, rows, cols, [](int, int) { return -1.0; });
        computeGradients(*one, *magnitude, *angle, threads);
        // Differences are counted and reported once per run, rather than once for each of several
        // hundred thousand samples.
        int differing = 0;
        for (int r = 0; r < rows; ++r)
          for (int c = 0; c < cols; ++c) {
            differing += into->at(r, c) != one->at(r, c);
            differing += inPlace->at(r, c) != one->at(r, c);
            // Gradients exist only at odd positions with a neighbour on both sides. With 480 rows,
            // row 479 is odd but has none below, so it must keep its fill value.
            if (r % 2 == 1 && c % 2 == 1 && r + 1 < rows && c + 1 < cols) {
              differing += magnitude->at(r, c) != oneMagnitude->at(r, c);
              differing += angle->at(r, c) != oneAngle->at(r, c);
            } else {
              differing += magnitude->at(r, c) != -1.0f || angle->at(r, c) != -1.0f;
            }
          }
        EXPECT_EQ(differing, 0) << rows << "x" << cols << " kernel " << kernel << ", " << threads << " threads";
      }
    }
  }
}

TEST(ScaleSpace, BlurScratchGrowsForLongerColumnsOnly) {
  FeaturePool pool;
  BlurScratch scratch;
  LevelImage* small = test::makeImage(pool, 20, 10, [](int r, int c) { return r + c; });
  blurLevelImage(*small, 1, pool, scratch);
  const float* first = scratch.samples;
  const size_t capacity = scratch.capacity;
  // Twenty rows plus three samples beyond each end for the seven-tap kernel make 26.
  EXPECT_GE(capacity, 26u);
  LevelImage* same = test::makeImage(pool, 18, 16, [](int r, int c) { return r - c; });
  // Eighteen rows with four extra at each end again need 26, so the buffer must stay where it is
  // although the image is wider.
  blurLevelImage(*same, 2, pool, scratch);
  EXPECT_EQ(scratch.samples, first);
  LevelImage* taller = test::makeImage(pool, 30, 10, [](int r, int c) { return r * c; });
  blurLevelImage(*taller, 1, pool, scratch);
  // Thirty rows need 36 samples; the buffer grows by doubling, not to the exact need.
  EXPECT_EQ(scratch.capacity, 2 * capacity);
}

TEST(ScaleSpace, DoublingInterpolatesBetweenSamples) {
  FeaturePool pool;
  // The squares make neighbouring steps unequal, so reading the wrong neighbour changes the
  // result.
  LevelImage* in = test::makeImage(pool, 3, 4, [](int r, int c) { return r * r * 10 + c * c; });
  LevelImage* out = doubleLevelImage(*in, pool, kImagePool);
  // The last input row and column serve only as right and lower neighbours: 3 x 4 gives 2(3 - 1) x
  // 2(4 - 1).
  ASSERT_EQ(out->rows, 4);
  ASSERT_EQ(out->cols, 6);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) {
      const float a = in->at(i, j), b = in->at(i, j + 1), c = in->at(i + 1, j), d = in->at(i + 1, j + 1);
      EXPECT_EQ(out->at(2 * i, 2 * j), a);
      // Equality is justified because halves and quarters of these small integers are exact in
      // float.
      EXPECT_EQ(out->at(2 * i, 2 * j + 1), (a + b) / 2);
      EXPECT_EQ(out->at(2 * i + 1, 2 * j), (a + c) / 2);
      EXPECT_EQ(out->at(2 * i + 1, 2 * j + 1), (a + b + c + d) / 4);
    }
}

TEST(ScaleSpace, ReductionSamplesAtOneAndAHalfTimesThePosition) {
  FeaturePool pool;
  struct Size {
    int rows, cols, outRows, outCols;
  };
  // Output sides are the input divided by 1.5 and rounded down: 10 gives 6, 7 gives 4, 44 gives
  // 29.
  for (const Size s : {Size{27, 27, 18, 18}, Size{10, 7, 6, 4}, Size{2, 2, 1, 1}, Size{31, 44, 20, 29}}) {
    // Bilinear interpolation reproduces a linear ramp.
    LevelImage* in = test::makeImage(pool, s.rows, s.cols, [](int r, int c) { return 10.0 * r + c; });
    LevelImage* out = reduceLevelImage(*in, pool, kImagePool);
    ASSERT_EQ(out->rows, s.outRows);
    ASSERT_EQ(out->cols, s.outCols);
    // Pixel centres are aligned, so output i lies at 1.5(i + 0.5) - 0.5 = 1.5i + 0.25. For 10 rows
    // the last output, 5, falls at 7.75, between input rows 7 and 8.
    for (int i = 0; i < out->rows; ++i)
      for (int j = 0; j < out->cols; ++j)
        EXPECT_NEAR(out->at(i, j), 10.0 * (1.5 * i + 0.25) + (1.5 * j + 0.25), 1e-4) << i << "," << j;
  }
}

TEST(ScaleSpace, GradientsAtOddPixelsOnly) {
  FeaturePool pool;
  const int rows = 8, cols = 9;
  LevelImage* g = test::makeImage(pool, rows, cols, [](int r, int c) { return 3.0 * c - 2.0 * r; });
  // No magnitude is negative and no angle goes below -pi, so -7 can only mean an untouched sample.
  LevelImage* m = test::makeImage(pool, rows, cols, [](int, int) { return -7.0; });
  LevelImage* a = test::makeImage(pool, rows, cols, [](int, int) { return -7.0; });
  computeGradients(*g, *m, *a);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      // Odd rows 1, 3, 5 (row 7 has no row below it) and odd columns 1..7.
      const bool defined = r % 2 == 1 && c % 2 == 1 && r + 1 <= rows - 1 && c + 1 <= cols - 1;
      if (defined) {
        // Differences span two pixels and are not halved: 3 per column gives 6. The vertical one
        // is the row above minus the row below, hence +4 although values fall with the row.
        EXPECT_FLOAT_EQ(m->at(r, c), std::sqrt(52.0f)) << r << "," << c;  // dx = 6, dy = 4
        EXPECT_EQ(a->at(r, c), lookupAtan2(4, 6));
      } else {
        EXPECT_EQ(m->at(r, c), -7.0f) << r << "," << c;
        EXPECT_EQ(a->at(r, c), -7.0f) << r << "," << c;
      }
    }
}

TEST(ScaleSpace, FlatGradientHasZeroMagnitudeAndAngle) {
  FeaturePool pool;
  LevelImage* g = test::makeImage(pool, 5, 5, [](int, int) { return 42.0; });
  LevelImage* m = allocateLevelImage(pool, 5, 5, kImagePool);
  LevelImage* a = allocateLevelImage(pool, 5, 5, kImagePool);
  // The outputs start without a fill, so only odd positions, which this call writes, may be read
  // afterwards.
  computeGradients(*g, *m, *a);
  EXPECT_EQ(m->at(1, 1), 0.0f);
  // Both differences are zero here, which must give angle 0 exactly and not the first table entry
  // of about 0.005.
  EXPECT_EQ(a->at(1, 1), 0.0f);
  EXPECT_EQ(m->at(3, 3), 0.0f);
}

}  // namespace
}  // namespace sw
