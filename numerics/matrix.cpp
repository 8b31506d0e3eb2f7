/*
 * Does its work on column-major float arrays whose size and zero fill come from resize, so sums
 * can build up directly in a new result. Element-by-element functions share one loop over the
 * linear index; products, blocks and the solver address rows and columns. The rotation functions
 * build on these: rotationBetween finds an axis and an angle, and rotationFromAxisAngle turns them
 * into a matrix by way of skew. solveLinear is the one calculation here that uses its operands as
 * working space.
 */
#include "numerics/matrix.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <istream>
#include <ostream>

#include "numerics/constants.h"

namespace sw {

Matrix::Matrix(int rows, int cols) { resize(rows, cols); }

// The first row fixes the column count, so no later row may be longer; a shorter one keeps zeros
// at its end.
Matrix Matrix::fromRows(std::initializer_list<std::initializer_list<float>> rows) {
  int r = static_cast<int>(rows.size());
  int c = r > 0 ? static_cast<int>(rows.begin()->size()) : 0;
  Matrix m(r, c);
  int i = 0;
  for (const auto& row : rows) {
    int j = 0;
    for (float v : row) m.at(i, j++) = v;
    ++i;
  }
  return m;
}

Matrix Matrix::column(std::initializer_list<float> values) {
  Matrix m(static_cast<int>(values.size()), 1);
  int i = 0;
  for (float v : values) m.at(i++) = v;
  return m;
}

Matrix Matrix::identity(int n) {
  Matrix m(n, n);
  m.setIdentity();
  return m;
}

void Matrix::resize(int rows, int cols) {
  // assign rewrites every element even when the size stays the same, so no old value survives. The
  // factors are widened first so that their product isn't formed in int.
  data_.assign(static_cast<size_t>(rows) * static_cast<size_t>(cols), 0.0f);
  rows_ = rows;
  cols_ = cols;
}

void Matrix::setZero() { std::fill(data_.begin(), data_.end(), 0.0f); }

void Matrix::setIdentity() {
  setZero();
  int n = rows_ < cols_ ? rows_ : cols_;
  for (int i = 0; i < n; ++i) at(i, i) = 1.0f;
}

// Columns already lie one after another, so only the shape changes: element (1, 2) of a 2 x 3
// matrix becomes element 5 of a 6 x 1 one.
void Matrix::reshapeToColumn() {
  rows_ = rows_ * cols_;
  cols_ = 1;
}

void Matrix::setBlock(const Matrix& source, int row, int col) {
  for (int j = 0; j < source.cols(); ++j)
    for (int i = 0; i < source.rows(); ++i) at(row + i, col + j) = source.at(i, j);
}

Matrix Matrix::block(int r0, int r1, int c0, int c1) const {
  Matrix result(r1 - r0 + 1, c1 - c0 + 1);
  for (int j = 0; j < result.cols(); ++j)
    for (int i = 0; i < result.rows(); ++i) result.at(i, j) = at(r0 + i, c0 + j);
  return result;
}

Matrix Matrix::row(int r) const { return block(r, r, 0, cols_ - 1); }

float Matrix::sum() const {
  float s = 0.0f;
  for (float v : data_) s += v;
  return s;
}

namespace {

// op also gets the linear index, which lets two-operand callers read b at the same position; b
// therefore needs a's shape.
template <typename Op>
Matrix elementwise(const Matrix& a, Op op) {
  Matrix result(a.rows(), a.cols());
  const size_t n = static_cast<size_t>(a.rows()) * static_cast<size_t>(a.cols());
  for (size_t i = 0; i < n; ++i) result.data()[i] = op(a.data()[i], i);
  return result;
}

}  // namespace

Matrix add(const Matrix& a, const Matrix& b) {
  return elementwise(a, [&](float x, size_t i) { return x + b.data()[i]; });
}

Matrix subtract(const Matrix& a, const Matrix& b) {
  return elementwise(a, [&](float x, size_t i) { return x - b.data()[i]; });
}

Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix result(a.rows(), b.cols());
  for (int i = 0; i < a.rows(); ++i)
    for (int j = 0; j < b.cols(); ++j) {
      float& s = result.at(i, j);
      for (int k = 0; k < a.cols(); ++k) s += a.at(i, k) * b.at(k, j);
    }
  return result;
}

Matrix transpose(const Matrix& a) {
  Matrix result(a.cols(), a.rows());
  for (int j = 0; j < a.cols(); ++j)
    for (int i = 0; i < a.rows(); ++i) result.at(j, i) = a.at(i, j);
  return result;
}

Matrix scale(const Matrix& a, float s) {
  return elementwise(a, [&](float x, size_t) { return x * s; });
}

Matrix divide(const Matrix& a, float s) {
  return elementwise(a, [&](float x, size_t) { return x / s; });
}

Matrix negate(const Matrix& a) {
  return elementwise(a, [](float x, size_t) { return x * -1.0f; });
}

Matrix elementProduct(const Matrix& a, const Matrix& b) {
  return elementwise(a, [&](float x, size_t i) { return x * b.data()[i]; });
}

Matrix elementQuotient(const Matrix& a, const Matrix& b) {
  return elementwise(a, [&](float x, size_t i) { return x / b.data()[i]; });
}

Matrix elementPower(const Matrix& a, float p) {
  return elementwise(a, [&](float x, size_t) { return std::pow(x, p); });
}

Matrix columnSums(const Matrix& a) {
  Matrix result(1, a.cols());
  for (int j = 0; j < a.cols(); ++j) {
    float s = 0.0f;
    for (int i = 0; i < a.rows(); ++i) s += a.at(i, j);
    result.at(0, j) = s;
  }
  return result;
}

float dot(const Matrix& a, const Matrix& b) { return elementProduct(a, b).sum(); }

Matrix cross(const Matrix& a, const Matrix& b) {
  Matrix r(3, 1);
  r.at(0) = a.at(1) * b.at(2) - a.at(2) * b.at(1);
  r.at(1) = a.at(2) * b.at(0) - a.at(0) * b.at(2);
  r.at(2) = a.at(0) * b.at(1) - a.at(1) * b.at(0);
  return r;
}

float norm(const Matrix& v) {
  // Element (0, 0) of the product is the first column's squared length; a 3 x 1 vector gives a 1 x
  // 1 product.
  Matrix p = multiply(transpose(v), v);
  return std::sqrt(p.at(0, 0));
}

Matrix normalized(const Matrix& v) { return divide(v, norm(v)); }

Matrix homogenize(const Matrix& p) {
  Matrix result(p.rows() + 1, p.cols());
  result.setBlock(p, 0, 0);
  for (int j = 0; j < p.cols(); ++j) result.at(p.rows(), j) = 1.0f;
  return result;
}

Matrix dehomogenize(const Matrix& p) {
  Matrix result(p.rows() - 1, p.cols());
  for (int j = 0; j < p.cols(); ++j) {
    float w = p.at(p.rows() - 1, j);
    for (int i = 0; i < p.rows() - 1; ++i) result.at(i, j) = p.at(i, j) / w;
  }
  return result;
}

// Reduces a to upper triangular form, then solves from the last row up. With a = {{0, 2}, {4, 0}}
// and b = {2, 8}, the rows are swapped because 4 exceeds 0, and x becomes {2, 1}.
Matrix solveLinear(Matrix& a, Matrix& b) {
  const int n = b.rows();
  Matrix x(n, 1);
  for (int i = 0; i < n; ++i) {
    int p = i;
    float best = std::fabs(a.at(i, i));
    for (int j = i + 1; j < n; ++j) {
      float v = std::fabs(a.at(j, i));
      if (v > best) {
        best = v;
        p = j;
      }
    }
    if (p != i) {
      // Columns left of i are already zero in both rows, so the swap can start at i; b must follow
      // to keep each equation whole.
      for (int k = i; k < n; ++k) std::swap(a.at(i, k), a.at(p, k));
      std::swap(b.at(i), b.at(p));
    }
    for (int j = i + 1; j < n; ++j) {
      float c = a.at(j, i) / a.at(i, i);
      // Set outright, since subtracting could leave a rounding residue.
      a.at(j, i) = 0.0f;
      for (int k = i + 1; k < n; ++k) a.at(j, k) -= c * a.at(i, k);
      b.at(j) -= c * b.at(i);
    }
  }
  // Row i needs only the unknowns after it, which the downward loop has already found.
  for (int i = n - 1; i >= 0; --i) {
    float s = b.at(i);
    for (int k = i + 1; k < n; ++k) s -= a.at(i, k) * x.at(k);
    x.at(i) = s / a.at(i, i);
  }
  return x;
}

Matrix skew(const Matrix& v) {
  const float x = v.at(0), y = v.at(1), z = v.at(2);
  return Matrix::fromRows({{0.0f, -z, y}, {z, 0.0f, -x}, {-y, x, 0.0f}});
}

Matrix rotationFromAxisAngle(const Matrix& w) {
  const float theta = norm(w);
  // A zero vector has no axis, and dividing by its length would fill the result with NaN.
  if (theta == 0.0f) return Matrix::identity(3);
  Matrix n = divide(w, theta);
  Matrix k = skew(n);
  Matrix first = add(Matrix::identity(3), scale(k, std::sin(theta)));
  // The sum is I + sin(theta) K + (1 - cos(theta)) K K. For w = (0, 0, pi / 2) it is, up to
  // rounding, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, which carries x onto y.
  return add(first, scale(multiply(k, k), 1.0f - std::cos(theta)));
}

Matrix rotationBetween(const Matrix& a, const Matrix& b) {
  Matrix r = cross(a, b);
  const float s = norm(r);
  const float d = dot(a, b);
  if (s == 0.0f) {
    if (d > 0.0f) return Matrix::identity(3);
    // Opposite vectors: half a turn about any axis perpendicular to a. Take
    // the axis through the coordinate direction least aligned with a.
    Matrix e(3, 1);
    // The smallest component keeps the cross product well away from zero. For a = (0, 0, 1) the
    // tie keeps index 0, and the axis becomes (0, 1, 0).
    int least = 0;
    for (int i = 1; i < 3; ++i)
      if (std::fabs(a.at(i)) < std::fabs(a.at(least))) least = i;
    e.at(least) = 1.0f;
    Matrix axis = normalized(cross(a, e));
    return rotationFromAxisAngle(scale(axis, kPi));
  }
  // asin reaches only a quarter turn, so the sign of the dot product picks the angle: a sine of
  // 0.5 means 30 degrees when d is positive and 150 otherwise.
  const float angle = d > 0.0f ? std::asin(s) : kPi - std::asin(s);
  return rotationFromAxisAngle(scale(divide(r, norm(r)), angle));
}

// s is the squared scale, and dividing by it at the end brings the corner back to 1. With p = 2, q
// = 0, tx = 6 and ty = 4, s is 4 and the inverse has scale 0.5 and shift (-3, -2). p and q must
// not both be zero.
Matrix invertSimilarity(const Matrix& t) {
  const float p = t.at(0, 0), q = t.at(0, 1), tx = t.at(0, 2), ty = t.at(1, 2);
  const float s = p * p + q * q;
  Matrix m = Matrix::fromRows({{p, -q, q * ty - p * tx}, {q, p, -(q * tx + p * ty)}, {0.0f, 0.0f, s}});
  return divide(m, s);
}

float signOf(float x) { return x < 0.0f ? -1.0f : 1.0f; }

std::ostream& operator<<(std::ostream& out, const Matrix& m) {
  for (int i = 0; i < m.rows(); ++i) {
    for (int j = 0; j < m.cols(); ++j) out << m.at(i, j) << " ";
    out << std::endl;
  }
  return out;
}

// The shape must be set beforehand, as an empty matrix reads nothing. After a failed read the
// stream stays failed and the elements that follow keep their values.
std::istream& operator>>(std::istream& in, Matrix& m) {
  for (int i = 0; i < m.rows(); ++i)
    for (int j = 0; j < m.cols(); ++j) in >> m.at(i, j);
  return in;
}

}  // namespace sw
