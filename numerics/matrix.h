// Dense single-precision matrices for all of Seamwright's geometry.
//
// A Matrix owns a column-major array of floats: element (r, c) lives at
// linear position r + c * rows. Vectors are one-column matrices and point
// sets hold one point per column. Copies are deep. No operation checks
// shapes or indices: callers pass conforming operands, exactly as the
// numerical code that uses them expects. Every free operation returns a new
// matrix and rounds every intermediate result to single precision.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace sw {

class Matrix {
 public:
  // Empty: 0 x 0, no elements.
  Matrix() = default;
  // A rows x cols matrix of zeros.
  Matrix(int rows, int cols);
  // A small matrix from its rows, for tests and constants:
  // Matrix::fromRows({{1, 2}, {3, 4}}).
  static Matrix fromRows(std::initializer_list<std::initializer_list<float>> rows);
  // A column vector.
  static Matrix column(std::initializer_list<float> values);
  // The n x n identity.
  static Matrix identity(int n);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // True when the matrix has no elements.
  bool empty() const { return rows_ == 0 || cols_ == 0; }
  // The column-major element array (null for an empty matrix).
  float* data() { return data_.data(); }
  const float* data() const { return data_.data(); }

  // Discards the contents; all new elements are 0.
  void resize(int rows, int cols);

  // Element (r, c), unchecked.
  float& at(int r, int c) { return data_[static_cast<size_t>(r) + static_cast<size_t>(c) * rows_]; }
  float at(int r, int c) const { return data_[static_cast<size_t>(r) + static_cast<size_t>(c) * rows_]; }
  // Linear (column-major) access.
  float& at(int i) { return data_[static_cast<size_t>(i)]; }
  float at(int i) const { return data_[static_cast<size_t>(i)]; }

  // Every element 0.
  void setZero();
  // Zeros, then ones on the leading diagonal (also for non-square shapes).
  void setIdentity();
  // rows becomes rows * cols and cols becomes 1, without moving the data.
  void reshapeToColumn();
  // this(row + i, col + j) = source(i, j) for every element of source.
  void setBlock(const Matrix& source, int row, int col);
  // Rows r0..r1 and columns c0..c1, both ranges inclusive.
  Matrix block(int r0, int r1, int c0, int c1) const;
  // Row r as a 1 x cols matrix.
  Matrix row(int r) const;
  // Sum of all elements, accumulated in single precision in linear order.
  float sum() const;

  // Same shape and equal elements, compared as floats (0 equals -0, a NaN
  // equals nothing).
  friend bool operator==(const Matrix& a, const Matrix& b) = default;

 private:
  std::vector<float> data_;
  int32_t rows_ = 0;
  int32_t cols_ = 0;
};

// a + b element by element; the result has a's shape.
Matrix add(const Matrix& a, const Matrix& b);
// a - b element by element.
Matrix subtract(const Matrix& a, const Matrix& b);
// Row-by-row, column-by-column product; the float result element is the
// running sum, rounded after every addition.
Matrix multiply(const Matrix& a, const Matrix& b);
// n x m: result(i, j) = a(j, i).
Matrix transpose(const Matrix& a);
// Every element times s.
Matrix scale(const Matrix& a, float s);
// Every element divided by s (division by 0 follows floating-point rules).
Matrix divide(const Matrix& a, float s);
// Every element times -1.
Matrix negate(const Matrix& a);
// Element-wise product; the result has a's shape.
Matrix elementProduct(const Matrix& a, const Matrix& b);
// Element-wise quotient a / b.
Matrix elementQuotient(const Matrix& a, const Matrix& b);
// Every element raised to the power p.
Matrix elementPower(const Matrix& a, float p);
// 1 x n: the sum of each column, from row 0 down.
Matrix columnSums(const Matrix& a);
// sum() of elementProduct(a, b).
float dot(const Matrix& a, const Matrix& b);
// 3 x 1 cross product, reading both inputs by linear index 0..2.
Matrix cross(const Matrix& a, const Matrix& b);
// Euclidean length of the first column.
float norm(const Matrix& v);
// v divided by norm(v).
Matrix normalized(const Matrix& v);
// Appends a row of ones.
Matrix homogenize(const Matrix& p);
// Divides every column by its last element and drops the last row.
Matrix dehomogenize(const Matrix& p);
// Gaussian elimination with partial pivoting (ties keep the upper row).
// a and b are overwritten. No singularity test: a zero pivot gives
// non-finite entries.
Matrix solveLinear(Matrix& a, Matrix& b);
// Cross-product matrix: multiply(skew(a), b) == cross(a, b).
Matrix skew(const Matrix& v);
// Rodrigues' formula; the angle is the length of w.
Matrix rotationFromAxisAngle(const Matrix& w);
// Rotation turning unit vector a into unit vector b. Parallel vectors give
// the identity and opposite vectors a half turn about an axis perpendicular
// to a, where the cross product would leave the axis undefined.
Matrix rotationBetween(const Matrix& a, const Matrix& b);
// Inverse of the 2-D similarity [[p, q, tx], [-q, p, ty], [0, 0, 1]]; only
// (0,0), (0,1), (0,2) and (1,2) of t are read.
Matrix invertSimilarity(const Matrix& t);
// -1 for negative x, +1 otherwise (zero included).
float signOf(float x);

// Row by row, each element followed by one space, a flushed line end after
// every row: the form of the log and of the description file.
std::ostream& operator<<(std::ostream& out, const Matrix& m);
// Fills an already sized matrix row by row from whitespace-separated floats.
std::istream& operator>>(std::istream& in, Matrix& m);

}  // namespace sw
