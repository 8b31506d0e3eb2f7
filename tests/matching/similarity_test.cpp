/*
 * Checks the plain-float similarity code in three ways: against known transforms, at the limit
 * where a sample is too close to fit, and against the matrix routines. A fit takes two
 * correspondences and solves for a, b and the translation, with row' = a * row + b * col + tx and
 * col' = -b * row + a * col + ty. Known transforms are compared within tolerances, while the
 * comparison with the matrix routines demands equal floats.
 */
#include "matching/similarity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>

namespace sw {
namespace {

// The scale and angle fold into a and b, so a * a + b * b is the scale squared: scale 2 with a
// half turn gives a = -2 and b close to 0.
Similarity fromScaleAngle(float scale, float angle, float tx, float ty) {
  return {scale * std::cos(angle), scale * std::sin(angle), tx, ty};
}

struct FitCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  Similarity truth;
  ImagePoint p1, p2;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FitCase& c, std::ostream* out) { *out << c.name; }


class FitSimilarityMapsSamples : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitSimilarityMapsSamples, MapsBothSamplePointsOntoTheirPartners) {
  const FitCase& c = GetParam();
  const ImagePoint q1 = apply(c.truth, c.p1), q2 = apply(c.truth, c.p2);
  const Similarity fitted = fitSimilarity(c.p1, q1, c.p2, q2, 1.0f);
  // The translation is not compared by itself; a wrong tx or ty shows up as mapped points that
  // miss their partners.
  const ImagePoint m1 = apply(fitted, c.p1), m2 = apply(fitted, c.p2);
  EXPECT_NEAR(m1.row, q1.row, 1e-2f);
  EXPECT_NEAR(m1.col, q1.col, 1e-2f);
  EXPECT_NEAR(m2.row, q2.row, 1e-2f);
  EXPECT_NEAR(m2.col, q2.col, 1e-2f);
  EXPECT_NEAR(fitted.a, c.truth.a, 1e-4f);
  EXPECT_NEAR(fitted.b, c.truth.b, 1e-4f);
}

// A new case needs its two points at least 1.0 apart both before and after the transform, or the
// fit returns the identity.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitSimilarityMapsSamples,
    ::testing::Values(FitCase{"translation", {1, 0, 12.5f, -40}, {10, 20}, {200, 35}},
                      FitCase{"rotation_scale", fromScaleAngle(1.3f, 0.4f, -5, 7), {100, 50}, {30, 260}},
                      // Column difference larger than row difference: the
                      // elimination swaps its rows.
                      FitCase{"row_swap", fromScaleAngle(0.6f, -1.2f, 300, 10), {40, 10}, {45, 300}},
                      FitCase{"half_turn", fromScaleAngle(2.0f, 3.1415927f, 80, 90), {5, 5}, {120, 90}},
                      FitCase{"pure_vertical_pair", fromScaleAngle(0.9f, 0.2f, 0, 0), {10, 50}, {210, 50}}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return info.param.name; });

TEST(FitSimilarity, DegenerateSamplesGiveTheIdentity) {
  struct Case {
    ImagePoint p1, q1, p2, q2;
    float minDistance;
    bool degenerate;
  } cases[] = {
      {{10, 10}, {30, 40}, {10, 10}, {30, 40}, 1.0f, true},      // the same correspondence twice
      {{10, 10}, {30, 40}, {10.5f, 10}, {90, 40}, 1.0f, true},   // close in image i only
      {{10, 10}, {30, 40}, {90, 10}, {30, 40.9f}, 1.0f, true},   // close in image j only
      {{0, 0}, {0, 0}, {0, 1}, {0, 3}, 1.0f, false},             // exactly at the limit: usable
      {{10, 10}, {30, 40}, {15, 10}, {35, 40}, 6.0f, true},      // a larger limit
  };
  for (const Case& c : cases) {
    const Similarity t = fitSimilarity(c.p1, c.q1, c.p2, c.q2, c.minDistance);
    if (c.degenerate) {
      EXPECT_EQ(t, Similarity::identity());
    } else {
      // For the sample at the limit, b = 0 and a = 3, so (0, 1) lands on (0, 3) without rounding.
      EXPECT_EQ(apply(t, c.p2), c.q2);
    }
  }
}

// The hypothesis loop works on plain floats; these must round exactly like
// the matrix operations, or the inlier decisions would depend on the path.
TEST(SimilarityRounding, MatchesTheMatrixOperationsBitForBit) {
  std::mt19937 engine(7);
  std::uniform_real_distribution<float> coordinate(-500.0f, 1500.0f);
  for (int trial = 0; trial < 2000; ++trial) {
    // Braces evaluate left to right, which fixes the order of the draws. Two points closer than
    // 1.0 would yield the identity and fail the comparison below.
    const ImagePoint p1{coordinate(engine), coordinate(engine)}, p2{coordinate(engine), coordinate(engine)};
    const ImagePoint q1{coordinate(engine), coordinate(engine)}, q2{coordinate(engine), coordinate(engine)};
    const Similarity t = fitSimilarity(p1, q1, p2, q2, 1.0f);

    const float dr = p1.row - p2.row, dc = p1.col - p2.col;
    // Subtracting the two correspondences cancels the translation and leaves two equations in a
    // and b.
    Matrix system = Matrix::fromRows({{dr, dc}, {dc, -dr}});
    Matrix rhs = Matrix::column({q1.row - q2.row, q1.col - q2.col});
    const Matrix ab = solveLinear(system, rhs);
    ASSERT_EQ(t.a, ab.at(0)) << "trial " << trial;
    ASSERT_EQ(t.b, ab.at(1)) << "trial " << trial;

    const Matrix mapped = multiply(toMatrix(t), homogenize(Matrix::column({p2.row, p2.col})));
    const ImagePoint fast = apply(t, p2);
    ASSERT_EQ(fast.row, mapped.at(0));
    ASSERT_EQ(fast.col, mapped.at(1));

    const Similarity back = inverse(t);
    const Matrix backMatrix = invertSimilarity(toMatrix(t));
    ASSERT_EQ(toMatrix(back).block(0, 1, 0, 2), backMatrix.block(0, 1, 0, 2)) << "trial " << trial;
    const Matrix mappedBack = multiply(backMatrix, homogenize(Matrix::column({q1.row, q1.col})));
    const ImagePoint fastBack = apply(back, q1);
    ASSERT_EQ(fastBack.row, mappedBack.at(0));
    ASSERT_EQ(fastBack.col, mappedBack.at(1));
  }
}

TEST(SimilarityRounding, MatrixFormRoundTrips) {
  const Similarity t{0.8f, -0.3f, 12.0f, 99.5f};
  const Matrix m = toMatrix(t);
  // With b = -0.3 the second row starts with -b = 0.3. Nothing is rounded on the way, so exact
  // equality holds.
  EXPECT_EQ(m, Matrix::fromRows({{0.8f, -0.3f, 12.0f}, {0.3f, 0.8f, 99.5f}, {0, 0, 1}}));
  EXPECT_EQ(similarityFromMatrix(m), t);
  EXPECT_FLOAT_EQ(determinant(t), 0.8f * 0.8f + 0.3f * 0.3f);
}

}  // namespace
}  // namespace sw
