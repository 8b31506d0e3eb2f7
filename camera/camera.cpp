#include "camera/camera.h"

#include <cmath>
#include <cstdlib>

namespace sw {

Matrix focalMatrix(float f) {
  Matrix k(3, 3);
  k.at(0, 0) = f;
  k.at(1, 1) = f;
  k.at(2, 2) = 1.0f;
  return k;
}

namespace {

// Cosine and sine once in double precision, each rounded once to float, so
// that an angle of 0 gives an exact identity and the elements do not depend
// on the float library's own trigonometry.
struct CosSin {
  float c;
  float s;
};

CosSin cosSin(float angle) {
  const double a = static_cast<double>(angle);
  return {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
}

}  // namespace

Matrix rotationX(float angle) {
  const CosSin t = cosSin(angle);
  return Matrix::fromRows({{1.0f, 0.0f, 0.0f}, {0.0f, t.c, -t.s}, {0.0f, t.s, t.c}});
}

Matrix rotationY(float angle) {
  const CosSin t = cosSin(angle);
  return Matrix::fromRows({{t.c, 0.0f, t.s}, {0.0f, 1.0f, 0.0f}, {-t.s, 0.0f, t.c}});
}

Matrix rotationZ(float angle) {
  const CosSin t = cosSin(angle);
  return Matrix::fromRows({{t.c, -t.s, 0.0f}, {t.s, t.c, 0.0f}, {0.0f, 0.0f, 1.0f}});
}

DoubleMatrix3 pairHomography(const Camera& i, const Camera& j) {
  DoubleMatrix3 h{};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += static_cast<double>(j.R.at(a, k)) * i.R.at(b, k);
      h[3 * a + b] = s * (a < 2 ? j.f : 1.0) / (b < 2 ? i.f : 1.0);
    }
  return h;
}

Matrix levelTransform(int k) {
  // 2^|k| by repeated squaring over the bits of |k|: every intermediate is a
  // power of two, so the float result is exact wherever it is representable.
  unsigned int e = k < 0 ? 0u - static_cast<unsigned int>(k) : static_cast<unsigned int>(k);
  float s = 1.0f;
  float base = 2.0f;
  while (e != 0u) {
    if (e & 1u) s *= base;
    base *= base;
    e >>= 1u;
  }
  if (k < 0) s = 1.0f / s;
  const float offset = (s - 1.0f) / 2.0f;
  Matrix m(3, 3);
  m.at(0, 0) = s;
  m.at(1, 1) = s;
  m.at(0, 2) = offset;
  m.at(1, 2) = offset;
  m.at(2, 2) = 1.0f;
  return m;
}

namespace {

// One candidate of leastResidualDirection: component `fixed` of v is 1 and
// the other two solve the least-squares problem over the remaining columns.
Matrix candidateWithFixedComponent(const Matrix& a, int fixed) {
  const int first = fixed == 0 ? 1 : 0;
  const int second = fixed == 2 ? 1 : 2;
  Matrix m(3, 2);
  Matrix g(3, 1);
  for (int i = 0; i < 3; ++i) {
    m.at(i, 0) = a.at(i, first);
    m.at(i, 1) = a.at(i, second);
    g.at(i) = a.at(i, fixed);
  }
  Matrix mt = transpose(m);
  Matrix normal = multiply(mt, m);
  Matrix rhs = multiply(mt, negate(g));
  Matrix x = solveLinear(normal, rhs);
  Matrix v(3, 1);
  v.at(fixed) = 1.0f;
  v.at(first) = x.at(0);
  v.at(second) = x.at(1);
  return normalized(v);
}

}  // namespace

Matrix leastResidualDirection(const Matrix& a) {
  Matrix best = candidateWithFixedComponent(a, 0);
  float bestResidual = norm(multiply(a, best));
  for (int fixed = 1; fixed < 3; ++fixed) {
    Matrix candidate = candidateWithFixedComponent(a, fixed);
    const float residual = norm(multiply(a, candidate));
    // Strictly smaller only: ties keep the earlier candidate. A candidate
    // whose own least-squares problem was singular (a scatter matrix of
    // rank 2 has an exactly zero column block) comes out non-finite; it
    // must not shadow a later, valid candidate.
    if (residual < bestResidual || (!std::isfinite(bestResidual) && std::isfinite(residual))) {
      best = candidate;
      bestResidual = residual;
    }
  }
  return best;
}

}  // namespace sw
