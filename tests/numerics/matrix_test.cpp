/*
 * Checks the dense float matrix type and its free functions against small systems worked out by
 * hand: storage, block access, arithmetic, linear solving, rotations, similarity inversion and
 * text streams. Results whose steps are exact in float are compared with ==, while those that
 * round go through expectNear with a tolerance, and rotations also through expectRotation. Both
 * helpers serve tests throughout, and the solver and rotation tests run tables of named cases
 * under SCOPED_TRACE so that a failure names its case. Each test builds its own matrices, so they
 * can run in any order.
 */
#include "numerics/matrix.h"

#include <cmath>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/constants.h"

namespace sw {
namespace {

// The shapes are asserted first because a mismatch would make the loop read outside the smaller
// matrix. ASSERT returns from this helper only, so the calling test carries on after such a
// failure. A NaN element fails, as it is within no tolerance.
void expectNear(const Matrix& actual, const Matrix& expected, float tolerance) {
  ASSERT_EQ(actual.rows(), expected.rows());
  ASSERT_EQ(actual.cols(), expected.cols());
  for (int i = 0; i < expected.rows(); ++i)
    for (int j = 0; j < expected.cols(); ++j)
      EXPECT_NEAR(actual.at(i, j), expected.at(i, j), tolerance) << "element (" << i << ", " << j << ")";
}

// Orthonormal with determinant +1.
void expectRotation(const Matrix& r) {
  expectNear(multiply(r, transpose(r)), Matrix::identity(3), 2e-6f);
  // Each block is one column, so this is the triple product (c0 x c1) . c2. The check above also
  // accepts a reflection, whose determinant is -1; this one rules it out.
  const float det = dot(cross(r.block(0, 2, 0, 0), r.block(0, 2, 1, 1)), r.block(0, 2, 2, 2));
  EXPECT_NEAR(det, 1.0f, 2e-6f);
}

TEST(MatrixTest, EmptyMatrixCopiesAssignsAndResizes) {
  Matrix empty;
  EXPECT_EQ(empty.rows(), 0);
  EXPECT_EQ(empty.cols(), 0);
  Matrix copy = empty;
  EXPECT_EQ(copy.rows(), 0);
  Matrix filled = Matrix::fromRows({{1, 2}, {3, 4}});
  filled = empty;
  EXPECT_EQ(filled.rows(), 0);
  EXPECT_EQ(filled.cols(), 0);

  // Both shapes hold six elements, so the zeros below show that resize clears old values even when
  // the element count stays the same.
  Matrix m = Matrix::fromRows({{1, 2, 3}, {4, 5, 6}});
  m.resize(3, 2);
  EXPECT_EQ(m.rows(), 3);
  EXPECT_EQ(m.cols(), 2);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m.at(i), 0.0f);
}

// Covers construction and assignment separately, since each could share storage on its own: a
// write through either copy must leave a unchanged.
TEST(MatrixTest, CopiesAreDeep) {
  Matrix a = Matrix::fromRows({{1, 2}, {3, 4}});
  Matrix b = a;
  b.at(0, 0) = 9;
  EXPECT_EQ(a.at(0, 0), 1.0f);
  Matrix c;
  c = a;
  c.at(1, 1) = 7;
  EXPECT_EQ(a.at(1, 1), 4.0f);
}

TEST(MatrixTest, StorageIsColumnMajor) {
  Matrix m = Matrix::fromRows({{1, 2, 3}, {4, 5, 6}});
  const std::vector<float> linear = {1, 4, 2, 5, 3, 6};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m.at(i), linear[i]);
  // Element (r, c) sits at r + c * rows: row 1, column 2 of a two-row matrix is index 5, the last
  // value.
  EXPECT_EQ(m.data()[1 + 2 * 2], 6.0f);
}

TEST(MatrixTest, SetIdentityOnNonSquareShapes) {
  Matrix wide(2, 3);
  // A stray value off the diagonal shows that setIdentity overwrites the whole matrix, not just
  // the diagonal.
  wide.at(1, 2) = 5;
  wide.setIdentity();
  EXPECT_EQ(wide, Matrix::fromRows({{1, 0, 0}, {0, 1, 0}}));
  Matrix tall(3, 2);
  tall.setIdentity();
  EXPECT_EQ(tall, Matrix::fromRows({{1, 0}, {0, 1}, {0, 0}}));
}

// The arguments of block are first row, last row, first column, last column, so (1, 2, 0, 0) is a
// 2 x 1 piece. setBlock takes just the row and column where the upper left element goes; the size
// comes from the source.
TEST(MatrixTest, BlockRowAndSetBlockUseInclusiveBounds) {
  Matrix m = Matrix::fromRows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  EXPECT_EQ(m.block(1, 2, 0, 0), Matrix::fromRows({{4}, {7}}));
  EXPECT_EQ(m.block(0, 1, 1, 2), Matrix::fromRows({{2, 3}, {5, 6}}));
  EXPECT_EQ(m.row(2), Matrix::fromRows({{7, 8, 9}}));

  Matrix target(3, 4);
  target.setBlock(Matrix::fromRows({{1, 2}, {3, 4}}), 1, 2);
  EXPECT_EQ(target, Matrix::fromRows({{0, 0, 0, 0}, {0, 0, 1, 2}, {0, 0, 3, 4}}));
}

TEST(MatrixTest, ReshapeToColumnConcatenatesColumns) {
  Matrix m = Matrix::fromRows({{1, 2}, {3, 4}});
  m.reshapeToColumn();
  EXPECT_EQ(m, Matrix::column({1, 3, 2, 4}));
}

TEST(MatrixTest, MultiplyAndTransposeNonSquare) {
  Matrix a = Matrix::fromRows({{1, 2, 3}, {4, 5, 6}});
  Matrix b = Matrix::fromRows({{7, 8}, {9, 10}, {11, 12}});
  EXPECT_EQ(multiply(a, b), Matrix::fromRows({{58, 64}, {139, 154}}));
  EXPECT_EQ(multiply(b, a), Matrix::fromRows({{39, 54, 69}, {49, 68, 87}, {59, 82, 105}}));
  EXPECT_EQ(transpose(a), Matrix::fromRows({{1, 4}, {2, 5}, {3, 6}}));
  EXPECT_EQ(transpose(transpose(b)), b);
  // An empty inner dimension leaves a zero matrix of the outer shape.
  EXPECT_EQ(multiply(Matrix(2, 0), Matrix(0, 3)), Matrix(2, 3));
}

TEST(MatrixTest, ProductRoundsTheRunningSumToSinglePrecision) {
  // 1e8 + 1 - 1e8 is 0 in float but 1 in double: the sum must be rounded
  // after every addition, in k order.
  Matrix a = Matrix::fromRows({{1e8f, 1, -1e8f}});
  // Floats near 1e8 are 8 apart, so adding 1 rounds back to 1e8 and subtracting 1e8 leaves 0.
  // Adding the two large terms first would give 1.
  Matrix b = Matrix::column({1, 1, 1});
  EXPECT_EQ(multiply(a, b).at(0, 0), 0.0f);
}

// The inputs are small integers and halves, so every result is exact in float and == is fair. For
// dot, the products 2, -8, -4 and 4 add up to -6.
TEST(MatrixTest, ElementwiseOperations) {
  Matrix a = Matrix::fromRows({{1, -2}, {4, 8}});
  Matrix b = Matrix::fromRows({{2, 4}, {-1, 0.5f}});
  EXPECT_EQ(add(a, b), Matrix::fromRows({{3, 2}, {3, 8.5f}}));
  EXPECT_EQ(subtract(a, b), Matrix::fromRows({{-1, -6}, {5, 7.5f}}));
  EXPECT_EQ(scale(a, 0.5f), Matrix::fromRows({{0.5f, -1}, {2, 4}}));
  EXPECT_EQ(divide(a, 4), Matrix::fromRows({{0.25f, -0.5f}, {1, 2}}));
  EXPECT_EQ(negate(a), Matrix::fromRows({{-1, 2}, {-4, -8}}));
  EXPECT_EQ(elementProduct(a, b), Matrix::fromRows({{2, -8}, {-4, 4}}));
  EXPECT_EQ(elementQuotient(a, b), Matrix::fromRows({{0.5f, -0.5f}, {-4, 16}}));
  EXPECT_EQ(elementPower(a, 2), Matrix::fromRows({{1, 4}, {16, 64}}));
  EXPECT_EQ(columnSums(a), Matrix::fromRows({{5, 6}}));
  EXPECT_EQ(a.sum(), 11.0f);
  EXPECT_EQ(dot(a, b), -6.0f);
}

TEST(MatrixTest, NormMeasuresOnlyTheFirstColumn) {
  EXPECT_EQ(norm(Matrix::column({3, 4})), 5.0f);
  // Counting the second column would give a norm above 141 instead of 5.
  EXPECT_EQ(norm(Matrix::fromRows({{3, 100}, {4, 100}})), 5.0f);
  expectNear(normalized(Matrix::column({0, 3, 4})), Matrix::column({0, 0.6f, 0.8f}), 1e-7f);
}

TEST(MatrixTest, CrossAndSkewAgree) {
  Matrix a = Matrix::column({1, 2, 3});
  Matrix b = Matrix::column({-4, 0.5f, 2});
  Matrix c = cross(a, b);
  EXPECT_EQ(c, Matrix::column({2.5f, -14, 8.5f}));
  EXPECT_EQ(multiply(skew(a), b), c);
  // Inputs are read by linear index, so a row vector works as well.
  EXPECT_EQ(cross(transpose(a), b), c);
  // Fixes the handedness: axis 0 cross axis 1 is plus axis 2, not minus.
  EXPECT_EQ(cross(Matrix::column({1, 0, 0}), Matrix::column({0, 1, 0})), Matrix::column({0, 0, 1}));
}

TEST(MatrixTest, HomogenizeAndDehomogenizeColumns) {
  Matrix p = Matrix::fromRows({{1, 4}, {2, 6}});
  Matrix h = homogenize(p);
  EXPECT_EQ(h, Matrix::fromRows({{1, 4}, {2, 6}, {1, 1}}));
  // Each column is divided by its own last entry: (2, 4, 2) becomes (1, 2) and (9, 3, 3) becomes
  // (3, 1).
  Matrix q = Matrix::fromRows({{2, 9}, {4, 3}, {2, 3}});
  EXPECT_EQ(dehomogenize(q), Matrix::fromRows({{1, 3}, {2, 1}}));
}

// One system a x = b, with x the expected solution.
struct SolveCase {
  const char* name;
  Matrix a;
  Matrix b;
  Matrix x;
};

// In the small pivot case, eliminating with 1e-6 unswapped would get the first unknown from about
// (1 - 0.999999) / 1e-6, where float rounding costs around one percent, far over the tolerance.
// The true solution differs from (1, 1) by about 1e-6, which the tolerance absorbs.
TEST(MatrixTest, SolveLinearSolvesWithPartialPivoting) {
  const std::vector<SolveCase> cases = {
      {"zero pivot needs a swap", Matrix::fromRows({{0, 1}, {1, 0}}), Matrix::column({2, 3}), Matrix::column({3, 2})},
      {"diagonal", Matrix::fromRows({{2, 0}, {0, 4}}), Matrix::column({2, 2}), Matrix::column({1, 0.5f})},
      {"3 x 3 full", Matrix::fromRows({{2, 1, -1}, {-3, -1, 2}, {-2, 1, 2}}), Matrix::column({8, -11, -3}),
       Matrix::column({2, 3, -1})},
      {"small pivot", Matrix::fromRows({{1e-6f, 1}, {1, 1}}), Matrix::column({1, 2}), Matrix::column({1, 1})},
  };
  for (const SolveCase& c : cases) {
    SCOPED_TRACE(c.name);
    // solveLinear overwrites both arguments, so it gets copies of the const case.
    Matrix a = c.a;
    Matrix b = c.b;
    expectNear(solveLinear(a, b), c.x, 1e-5f);
  }
}

TEST(MatrixTest, SolveLinearPivotChoiceShowsInOverwrittenSystem) {
  // The row with the strictly larger magnitude becomes the pivot row...
  Matrix a = Matrix::fromRows({{1, 1}, {-2, 1}});
  Matrix b = Matrix::column({3, 0});
  expectNear(solveLinear(a, b), Matrix::column({1, 2}), 1e-6f);
  EXPECT_EQ(a.at(0, 0), -2.0f);
  EXPECT_EQ(a.at(0, 1), 1.0f);
  EXPECT_EQ(b.at(0), 0.0f);
  // ...the eliminated entry is exactly zero...
  EXPECT_EQ(a.at(1, 0), 0.0f);
  // The multiplier is 1 / -2 = -0.5, so the entry becomes 1 + 0.5 * 1 = 1.5. The right side stays
  // 3, because the pivot row's value is 0.
  EXPECT_EQ(a.at(1, 1), 1.5f);
  EXPECT_EQ(b.at(1), 3.0f);

  // ...and a tie keeps the upper row.
  Matrix tie = Matrix::fromRows({{1, 2}, {-1, 3}});
  Matrix rhs = Matrix::column({5, 5});
  expectNear(solveLinear(tie, rhs), Matrix::column({1, 2}), 1e-6f);
  EXPECT_EQ(tie.at(0, 0), 1.0f);
  EXPECT_EQ(tie.at(0, 1), 2.0f);
  // This is 3 + 2 = 5 whichever row is the pivot; the two checks above are what tell the tie's
  // outcome.
  EXPECT_EQ(tie.at(1, 1), 5.0f);
}

// Eliminating the second row leaves 0 = 0, so the last unknown has no defined quotient. The solver
// reports nothing, so a caller has to test the result for finite values.
TEST(MatrixTest, SolveLinearOfSingularSystemGivesNonFiniteWithoutFailing) {
  Matrix a = Matrix::fromRows({{1, 1}, {1, 1}});
  Matrix b = Matrix::column({1, 1});
  Matrix x = solveLinear(a, b);
  ASSERT_EQ(x.rows(), 2);
  EXPECT_FALSE(std::isfinite(x.at(0)) && std::isfinite(x.at(1)));
}

TEST(MatrixTest, RotationFromAxisAngle) {
  // A zero vector has no axis to normalize, yet must give exactly the identity and no NaN.
  EXPECT_EQ(rotationFromAxisAngle(Matrix::column({0, 0, 0})), Matrix::identity(3));
  Matrix quarter = rotationFromAxisAngle(Matrix::column({0, 0, kPi / 2}));
  // This pins the direction of turning, axis 0 towards axis 1. The cosine and undo checks further
  // down would pass with the opposite sign too.
  expectNear(multiply(quarter, Matrix::column({1, 0, 0})), Matrix::column({0, 1, 0}), 1e-6f);
  expectRotation(quarter);

  // An arbitrary axis: the axis is fixed and a perpendicular vector turns by
  // the length of w.
  Matrix axis = normalized(Matrix::column({1, -2, 0.5f}));
  const float angle = 0.7f;
  Matrix r = rotationFromAxisAngle(scale(axis, angle));
  expectRotation(r);
  expectNear(multiply(r, axis), axis, 1e-6f);
  Matrix perpendicular = normalized(cross(axis, Matrix::column({0, 0, 1})));
  EXPECT_NEAR(dot(multiply(r, perpendicular), perpendicular), std::cos(angle), 1e-6f);
  // Turning the other way undoes it.
  expectNear(multiply(rotationFromAxisAngle(scale(axis, -angle)), r), Matrix::identity(3), 1e-6f);
}

// Both vectors have unit length, since a rotation cannot change length.
struct BetweenCase {
  const char* name;
  Matrix a;
  Matrix b;
};

// For parallel and opposite vectors a x b is zero and gives no axis. In the opposite cases any
// half turn about a perpendicular axis is accepted, as only the image of a is checked.
TEST(MatrixTest, RotationBetweenTurnsAIntoB) {
  const std::vector<BetweenCase> cases = {
      {"perpendicular", Matrix::column({1, 0, 0}), Matrix::column({0, 1, 0})},
      {"acute", normalized(Matrix::column({1, 2, 3})), normalized(Matrix::column({2, 1, 3}))},
      {"obtuse", normalized(Matrix::column({1, 0.2f, 0})), normalized(Matrix::column({-1, 0.5f, 0.3f}))},
      {"parallel", Matrix::column({0, 0, 1}), Matrix::column({0, 0, 1})},
      {"opposite on an axis", Matrix::column({0, 1, 0}), Matrix::column({0, -1, 0})},
      {"opposite, general", normalized(Matrix::column({1, 2, -2})), normalized(Matrix::column({-1, -2, 2}))},
  };
  for (const BetweenCase& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix r = rotationBetween(c.a, c.b);
    expectRotation(r);
    expectNear(multiply(r, c.a), c.b, 2e-6f);
  }
  EXPECT_EQ(rotationBetween(Matrix::column({0, 0, 1}), Matrix::column({0, 0, 1})), Matrix::identity(3));
}

TEST(MatrixTest, RotationBetweenTurnsAboutTheCommonPerpendicular) {
  // The rotation is the smallest one: its axis is a x b, so a vector along
  // that axis stays put.
  Matrix a = normalized(Matrix::column({1, 0.2f, 0}));
  Matrix b = normalized(Matrix::column({-1, 0.5f, 0.3f}));
  Matrix axis = normalized(cross(a, b));
  // Taking a to b alone would not settle the rotation: a further turn about b would still pass the
  // previous test, but it would move this axis.
  expectNear(multiply(rotationBetween(a, b), axis), axis, 2e-6f);
}

TEST(MatrixTest, InvertSimilarity) {
  // Scale 2 inverts to 0.5, and the translation to -4 / 2 = -2 and -6 / 2 = -3.
  Matrix inverse = invertSimilarity(Matrix::fromRows({{2, 0, 4}, {0, 2, 6}, {0, 0, 1}}));
  EXPECT_EQ(inverse, Matrix::fromRows({{0.5f, 0, -2}, {0, 0.5f, -3}, {0, 0, 1}}));

  // Rotation plus scale, given as 2 x 3: the product with the full
  // similarity is the identity.
  const float p = 1.5f, q = -0.8f, tx = 3, ty = -7;
  // The squared scale is p * p + q * q = 2.25 + 0.64 = 2.89, so the scale is 1.7.
  Matrix t = Matrix::fromRows({{p, q, tx}, {-q, p, ty}, {0, 0, 1}});
  Matrix inv = invertSimilarity(t.block(0, 1, 0, 2));
  ASSERT_EQ(inv.rows(), 3);
  expectNear(multiply(inv, t), Matrix::identity(3), 1e-6f);
  expectNear(multiply(t, inv), Matrix::identity(3), 1e-5f);
}

// Zero counts as positive, so the result is never 0. Negative zero does too, which a test of the
// sign bit would get wrong.
TEST(MatrixTest, SignOf) {
  EXPECT_EQ(signOf(0.0f), 1.0f);
  EXPECT_EQ(signOf(-0.0f), 1.0f);
  EXPECT_EQ(signOf(-0.5f), -1.0f);
  EXPECT_EQ(signOf(3.0f), 1.0f);
}

TEST(MatrixTest, WritesRowByRowWithTrailingBlanks) {
  std::ostringstream out;
  out << Matrix::identity(2);
  EXPECT_EQ(out.str(), "1 0 \n0 1 \n");

  std::ostringstream six;
  six << Matrix::fromRows({{0.1234567f, 1234567.0f, -0.00001f}});
  // Six significant digits are kept, with exponents for very large or small values, so writing
  // loses precision.
  EXPECT_EQ(six.str(), "0.123457 1.23457e+06 -1e-05 \n");
}

TEST(MatrixTest, ReadsRowByRowIntoSizedMatrix) {
  std::istringstream in("1 2 3\n4 5 6 7");
  // The matrix must have its size before reading: it decides that six numbers are taken, and the
  // seventh stays in the stream.
  Matrix m(2, 3);
  in >> m;
  EXPECT_EQ(m, Matrix::fromRows({{1, 2, 3}, {4, 5, 6}}));
  float rest = 0;
  in >> rest;
  EXPECT_EQ(rest, 7.0f);

  // What was written reads back.
  Matrix r = rotationFromAxisAngle(Matrix::column({0.3f, -0.2f, 0.1f}));
  std::stringstream text;
  text << r;
  Matrix back(3, 3);
  text >> back;
  // Entries of a rotation are at most 1 in magnitude, so six digits keep them within about 5e-7.
  expectNear(back, r, 1e-6f);
}

}  // namespace
}  // namespace sw
