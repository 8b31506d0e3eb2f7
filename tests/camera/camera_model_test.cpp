/*
 * Checks the matrix builders of the camera model and the search for the direction a scatter matrix
 * weighs least. Results are compared element by element without tolerance where the arithmetic
 * comes out exact in float, and within a small tolerance where an angle or a normalisation brings
 * rounding in. The tests share only the comparison helper and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "camera/camera.h"
#include "numerics/constants.h"

namespace sw {
namespace {

// A size mismatch returns from this helper before any element is read out of range, but the
// calling test goes on.
void expectMatrixEq(const Matrix& expected, const Matrix& actual) {
  ASSERT_EQ(expected.rows(), actual.rows());
  ASSERT_EQ(expected.cols(), actual.cols());
  for (int i = 0; i < expected.rows(); ++i)
    for (int j = 0; j < expected.cols(); ++j)
      EXPECT_EQ(expected.at(i, j), actual.at(i, j)) << "element (" << i << ", " << j << ")";
}

TEST(FocalMatrix, ScalesImagePlaneCoordinatesOnly) {
  const Matrix p = multiply(focalMatrix(500.0f), Matrix::column({0.25f, -1.5f, 1.0f}));
  expectMatrixEq(Matrix::column({125.0f, -750.0f, 1.0f}), p);
}

struct AxisRotationCase {
  std::string name;
  std::function<Matrix(float)> build;
  Matrix from;
  Matrix to;  // image of `from` under a quarter turn
};

TEST(AxisRotations, ZeroAngleIsExactIdentityAndQuarterTurnIsRightHanded) {
  // The axes follow the cycle x to y to z to x: a quarter turn about x takes y to z, so a swapped
  // sine sign would give -1 instead of 1.
  const AxisRotationCase cases[] = {
      {"x", rotationX, Matrix::column({0, 1, 0}), Matrix::column({0, 0, 1})},
      {"y", rotationY, Matrix::column({0, 0, 1}), Matrix::column({1, 0, 0})},
      {"z", rotationZ, Matrix::column({1, 0, 0}), Matrix::column({0, 1, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectMatrixEq(Matrix::identity(3), c.build(0.0f));
    const Matrix turned = multiply(c.build(kHalfPi), c.from);
    // A float quarter turn misses pi/2 by about 4e-8, which leaves a cosine of that size where
    // zero is expected.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.to.at(k), turned.at(k), 1e-7f);
  }
}

TEST(AxisRotations, ElementsAreDoublePrecisionCosineAndSineRoundedOnce) {
  const float angle = 0.7f;
  // The angle is widened from float first, so both sides start from the same value; a
  // single-precision cosine could differ in the last bit and fail the exact comparison.
  const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
  const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
  expectMatrixEq(Matrix::fromRows({{1, 0, 0}, {0, c, -s}, {0, s, c}}), rotationX(angle));
  expectMatrixEq(Matrix::fromRows({{c, 0, s}, {0, 1, 0}, {-s, 0, c}}), rotationY(angle));
  expectMatrixEq(Matrix::fromRows({{c, -s, 0}, {s, c, 0}, {0, 0, 1}}), rotationZ(angle));
}

TEST(AxisRotations, HalfTurnAboutZReversesTheImageAxes) {
  const Matrix r = rotationZ(kPi);
  EXPECT_FLOAT_EQ(-1.0f, r.at(0, 0));
  EXPECT_FLOAT_EQ(-1.0f, r.at(1, 1));
  EXPECT_NEAR(0.0f, r.at(0, 1), 1e-7f);
}

TEST(LevelTransform, MapsReducedPixelsToTheCentresOfTheirFullResolutionBlocks) {
  struct Case {
    int k;
    float s;
    float offset;
  };
  // The offset is (s - 1) / 2 with s = 2^k: k = 2 gives 1.5 and k = -3 gives (0.125 - 1) / 2 =
  // -0.4375. All these values are exact in float, even at k = 20.
  const Case cases[] = {
      {0, 1.0f, 0.0f},       {1, 2.0f, 0.5f},         {2, 4.0f, 1.5f},
      {-1, 0.5f, -0.25f},    {-3, 0.125f, -0.4375f},  {20, 1048576.0f, 524287.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.k);
    expectMatrixEq(Matrix::fromRows({{c.s, 0, c.offset}, {0, c.s, c.offset}, {0, 0, 1}}), levelTransform(c.k));
  }
  // Pixel (10, 20) of a quarter-size image covers rows 40..43 and columns
  // 80..83 of the photograph.
  const Matrix p = multiply(levelTransform(2), Matrix::column({10, 20, 1}));
  expectMatrixEq(Matrix::column({41.5f, 81.5f, 1.0f}), p);
}

TEST(LeastResidualDirection, DiagonalMatricesPickTheSmallestResidualAndTiesKeepTheEarlier) {
  struct Case {
    Matrix a;
    Matrix expected;
  };
  // The sign is fixed too: the positive axis is expected. In the last case the second and third
  // axes tie at 2 and the second wins.
  const Case cases[] = {
      {Matrix::fromRows({{1, 0, 0}, {0, 4, 0}, {0, 0, 9}}), Matrix::column({1, 0, 0})},
      {Matrix::fromRows({{9, 0, 0}, {0, 4, 0}, {0, 0, 1}}), Matrix::column({0, 0, 1})},
      {Matrix::fromRows({{4, 0, 0}, {0, 1, 0}, {0, 0, 9}}), Matrix::column({0, 1, 0})},
      {Matrix::fromRows({{1, 0, 0}, {0, 1, 0}, {0, 0, 5}}), Matrix::column({1, 0, 0})},
      {Matrix::fromRows({{5, 0, 0}, {0, 2, 0}, {0, 0, 2}}), Matrix::column({0, 1, 0})},
  };
  for (const auto& c : cases) expectMatrixEq(c.expected, leastResidualDirection(c.a));
}

// The scatter of directions that all lie in one plane has an exactly zero
// eigenvalue; whichever component the normal lacks, the result is the normal.
TEST(LeastResidualDirection, FindsTheNormalOfAPlaneOfDirectionsWhateverItsAxis) {
  const Matrix normals[] = {Matrix::column({1, 0, 0}), Matrix::column({0, 1, 0}), Matrix::column({0, 0, 1}),
                            normalized(Matrix::column({0.2f, 1.0f, -0.3f}))};
  for (const Matrix& n : normals) {
    SCOPED_TRACE(::testing::Message() << n.at(0) << " " << n.at(1) << " " << n.at(2));
    // Two directions spanning the plane perpendicular to n, several times.
    Matrix e = std::fabs(n.at(0)) < 0.9f ? Matrix::column({1, 0, 0}) : Matrix::column({0, 1, 0});
    Matrix p = normalized(cross(n, e));
    Matrix q = cross(n, p);
    Matrix scatter(3, 3);
    // Angles run from 0 to 2.5 radians, short of a half turn, so no two directions lie on the same
    // line.
    for (int k = 0; k < 6; ++k) {
      const float a = 0.5f * static_cast<float>(k);
      Matrix v = add(scale(p, std::cos(a)), scale(q, std::sin(a)));
      scatter = add(scatter, multiply(v, transpose(v)));
    }
    const Matrix u = leastResidualDirection(scatter);
    ASSERT_TRUE(std::isfinite(u.at(0)) && std::isfinite(u.at(1)) && std::isfinite(u.at(2)));
    // n and -n describe the same plane, so either sign passes.
    EXPECT_NEAR(1.0f, std::fabs(dot(u, n)), 1e-5f);
  }
}

}  // namespace
}  // namespace sw
