#include "render/row_sampling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "render/tent_weight.h"
#include "render/warping.h"

namespace sw {
namespace {

constexpr float kFloor = 0.000001f;

// Positions that sampleBilinear takes or refuses at the edges of a picture
// of rows x cols: exactly 0, just below and at the last row or column that
// has a next one, just below 0, far outside, infinite and not a number.
std::vector<float> edgePositions(int n) {
  const float last = static_cast<float>(n - 1);
  return {0.0f,
          -0.0f,
          std::nextafter(0.0f, -1.0f),
          std::nextafter(last, 0.0f),
          last,
          last - 0.5f,
          0.5f,
          -1e30f,
          3e9f,
          std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity(),
          std::numeric_limits<float>::quiet_NaN()};
}

struct Row {
  std::vector<float> colour, weight, best;
};

// What the row sampler promises, pixel by pixel, from sampleBilinear and
// tentWeight.
Row expectedRow(const WindowedImage& source, const std::vector<float>& rowAt, const std::vector<float>& colAt,
                const std::vector<float>& best) {
  const size_t n = rowAt.size();
  Row out{std::vector<float>(3 * n, 0.0f), std::vector<float>(n, 0.0f), best};
  for (size_t j = 0; j < n; ++j) {
    float sample[3];
    if (!sampleBilinear(source, rowAt[j], colAt[j], sample)) continue;
    std::copy(sample, sample + 3, out.colour.begin() + static_cast<std::ptrdiff_t>(3 * j));
    const float w = tentWeight(static_cast<int>(std::floor(rowAt[j])), static_cast<int>(std::floor(colAt[j])),
                               source.rows, source.cols) +
                    kFloor;
    out.weight[j] = w;
    if (w > out.best[j]) out.best[j] = w;
  }
  return out;
}

void expectSameBits(const std::vector<float>& got, const std::vector<float>& expected, const char* what) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(expected[i])) << what << " " << i;
}

// Every width gives every column the bits of sampling it alone, for bytes
// and floats, whole pictures and windows, with gains and without, at
// ordinary positions, at the edges and beyond them, for rows of any
// length (whole vectors and the columns left over).
TEST(RowSampling, EveryWidthGivesTheSamplesOfSamplingEachPositionAlone) {
  std::mt19937 rng(23);
  const int rows = 37, cols = 53;
  Image whole(rows, cols, 3);
  std::uniform_int_distribution<int> byte(0, 255);
  for (float& v : whole.data) v = static_cast<float>(byte(rng));
  ByteImage bytes;
  ASSERT_TRUE(packWholeSamples(whole, bytes));
  const int firstRow = 4, firstCol = 9;
  Image part(rows - firstRow, cols - firstCol, 3);
  for (int r = 0; r < part.rows; ++r)
    std::copy(whole.pixel(r + firstRow, firstCol), whole.pixel(r + firstRow, firstCol) + part.rowStride(),
              part.pixel(r, 0));
  Image fractions = whole;
  for (float& v : fractions.data) v = v / 7.0f - 3.0f;
  const float gains[3] = {1.3f, 0.7f, 2.1f};

  struct Form {
    const char* name;
    WindowedImage source;
  };
  const std::vector<Form> forms = {{"bytes", WindowedImage(bytes)},
                                   {"floats", WindowedImage(fractions)},
                                   {"window", WindowedImage(part, firstRow, firstCol, rows, cols)}};
  std::uniform_real_distribution<float> inRows(-2.0f, rows + 1.0f), inCols(-2.0f, cols + 1.0f);
  std::uniform_int_distribution<int> pick(0, 5);
  for (const Form& form : forms)
    for (const bool withGains : {false, true})
      for (const int n : {0, 1, 15, 16, 17, 40, 333}) {
        SCOPED_TRACE(::testing::Message() << form.name << (withGains ? " with gains, " : ", ") << n << " columns");
        WindowedImage source = form.source;
        if (withGains) source.gains = gains;
        ASSERT_TRUE(rowSamplingApplies(source));
        const RowSource rowSource = rowSourceOf(source);
        const std::vector<float> rowEdges = edgePositions(rows), colEdges = edgePositions(cols);
        std::vector<float> rowAt(static_cast<size_t>(n)), colAt(static_cast<size_t>(n)), best(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j) {
          // A window holds rows from firstRow on: positions above it are
          // not asked of it (its piece does not reach there).
          const bool window = source.firstRow > 0;
          rowAt[j] = pick(rng) == 0 && !window ? rowEdges[static_cast<size_t>(j) % rowEdges.size()]
                                               : std::max(inRows(rng), window ? firstRow + 0.0f : -2.0f);
          colAt[j] = pick(rng) == 0 && !window ? colEdges[static_cast<size_t>(j * 7) % colEdges.size()]
                                               : std::max(inCols(rng), window ? firstCol + 0.0f : -2.0f);
          best[j] = pick(rng) == 0 ? 2.0f : 0.3f * static_cast<float>(pick(rng));
        }
        const Row expected = expectedRow(source, rowAt, colAt, best);
        for (TapLanes lanes : {TapLanes::Base, TapLanes::Avx2, TapLanes::Avx512}) {
          SCOPED_TRACE(static_cast<int>(lanes));
          // Whatever the outputs held before: columns without a sample get 0.
          Row got{std::vector<float>(3 * static_cast<size_t>(n), -5.0f), std::vector<float>(static_cast<size_t>(n), -5.0f),
                  best};
          sampleRowWith(lanes, rowSource, rowAt.data(), colAt.data(), n, kFloor, got.colour.data(), got.weight.data(),
                        got.best.data());
          expectSameBits(got.colour, expected.colour, "colour");
          expectSameBits(got.weight, expected.weight, "weight");
          expectSameBits(got.best, expected.best, "best");
        }
      }
}

// A source too small to hold a pixel and its neighbours, or of another
// number of channels, is left to sampling pixel by pixel.
TEST(RowSampling, AppliesToThreeChannelsAndTwoRowsAndColumnsHeld) {
  const Image grey(10, 10, 1), line(1, 10, 3), column(10, 1, 3), square(2, 2, 3);
  EXPECT_FALSE(rowSamplingApplies(WindowedImage(grey)));
  EXPECT_FALSE(rowSamplingApplies(WindowedImage(line)));
  EXPECT_FALSE(rowSamplingApplies(WindowedImage(column)));
  EXPECT_TRUE(rowSamplingApplies(WindowedImage(square)));
  // A window of one row of a larger picture.
  EXPECT_FALSE(rowSamplingApplies(WindowedImage(line, 3, 0, 10, 10)));
}

}  // namespace
}  // namespace sw
