#include "camera/bundle_adjuster.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace sw {

namespace {

// A 3 x 3 matrix on the stack. Its product accumulates exactly like
// multiply() (a float running sum from 0 in index order), so the camera
// chains below round the same as the Matrix formulation, without a heap
// allocation per image pair.
struct Mat3 {
  float m[3][3] = {};

  static Mat3 from(const Matrix& a) {
    Mat3 r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r.m[i][j] = a.at(i, j);
    return r;
  }
  static Mat3 diag(float a, float b, float c) {
    Mat3 r;
    r.m[0][0] = a;
    r.m[1][1] = b;
    r.m[2][2] = c;
    return r;
  }
  Mat3 transposed() const {
    Mat3 r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r.m[i][j] = m[j][i];
    return r;
  }
  // this x v for the column (x0, x1, x2), rounded like multiply().
  void apply(float x0, float x1, float x2, float out[3]) const {
    for (int i = 0; i < 3; ++i) {
      float s = 0.0f;
      s += m[i][0] * x0;
      s += m[i][1] * x1;
      s += m[i][2] * x2;
      out[i] = s;
    }
  }
};

Mat3 operator*(const Mat3& a, const Mat3& b) {
  Mat3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 3; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

// Derivatives at angle 0 of rotations about the camera's x, y and z axes.
const Mat3 kGenerators[3] = {
    {{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f}}},
    {{{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}}},
    {{{0.0f, -1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}},
};

// The robust cost of one residual column; rd, re and the weight receive the
// result.
inline void robustColumn(float d, float e, float sigma, RobustKind kind, float& rd, float& re, float& weight) {
  const float h = std::sqrt(d * d + e * e);
  // A zero residual stays zero with full weight whatever sigma is: for
  // sigma 0 (a relative threshold after a perfect fit) the Huber formula
  // would divide 0 by 0.
  if (sigma > h || h == 0.0f) {
    rd = d;
    re = e;
    weight = 1.0f;
  } else if (kind == RobustKind::Huber) {
    const float l = std::sqrt(2.0f * sigma * h - sigma * sigma);
    rd = l * d / h;
    re = l * e / h;
    weight = sigma / l;
  } else {
    rd = 0.0f;
    re = 0.0f;
    weight = 0.0f;
  }
}

// The upper triangular factor L of a correspondence's precision W = L^T L:
// residuals and derivatives multiplied by it weigh each point by how well
// it is known, direction by direction, so their squares sum r^T W r.
struct Whitening {
  float l00 = 1.0f, l01 = 0.0f, l11 = 1.0f;
  void apply(float& d, float& e) const {
    const float wd = l00 * d + l01 * e;
    e = l11 * e;
    d = wd;
  }
};

Whitening whitening(const Matrix& precision, int k) {
  Whitening w;
  const float a = precision.at(0, k), b = precision.at(1, k), c = precision.at(2, k);
  if (!(a > 0)) return {0.0f, 0.0f, 0.0f};  // nothing known: no weight
  w.l00 = std::sqrt(a);
  w.l01 = b / w.l00;
  const float rest = c - w.l01 * w.l01;
  w.l11 = rest > 0 ? std::sqrt(rest) : 0.0f;
  return w;
}

// Camera j's prediction of image i's centred points: K_j R_j R_i^T K_i^-1.
Mat3 predictionMatrix(const Mat3& ri, float fi, const Mat3& rj, float fj) {
  const Mat3 kjRj = Mat3::diag(fj, fj, 1.0f) * rj;
  return (kjRj * ri.transposed()) * Mat3::diag(1.0f / fi, 1.0f / fi, 1.0f);
}

int countCorrespondences(const MatchTable& table, const std::vector<int>& list) {
  int n = 0;
  for (int i : list)
    for (int j : list) n += table.counts[i][j];
  return n;
}

// Squared-residual sums of one set of cameras, given per list position.
struct ErrorSums {
  float plain = 0.0f;
  float robust = 0.0f;
};

ErrorSums errorSums(const MatchTable& table, const std::vector<int>& list, const std::vector<Mat3>& rotations,
                    const std::vector<float>& focals, RobustKind kind, float sigma) {
  ErrorSums sums;
  const int c = static_cast<int>(list.size());
  for (int a = 0; a < c; ++a)
    for (int b = 0; b < c; ++b) {
      const int i = list[a], j = list[b];
      const int m = table.counts[i][j];
      if (m <= 0) continue;
      const Matrix& pi = table.matches[i][j].pointsI;
      const Matrix& pj = table.matches[i][j].pointsJ;
      const Matrix& precision = table.matches[i][j].precision;
      const bool weighted = precision.cols() == m;
      const Mat3 p = predictionMatrix(rotations[a], focals[a], rotations[b], focals[b]);
      for (int k = 0; k < m; ++k) {
        float u[3];
        p.apply(pi.at(0, k), pi.at(1, k), 1.0f, u);
        float d = pj.at(0, k) - u[0] / u[2];
        float e = pj.at(1, k) - u[1] / u[2];
        if (weighted) whitening(precision, k).apply(d, e);
        sums.plain += d * d;
        sums.plain += e * e;
        if (kind != RobustKind::Plain) {
          float rd, re, w;
          robustColumn(d, e, sigma, kind, rd, re, w);
          sums.robust += rd * rd;
          sums.robust += re * re;
        }
      }
    }
  if (kind == RobustKind::Plain) sums.robust = sums.plain;
  return sums;
}

BundleError rmsErrors(const ErrorSums& sums, int n) {
  const float count = static_cast<float>(n);
  return {std::sqrt(sums.plain / count), std::sqrt(sums.robust / count)};
}

// Sequential single-precision dot product, rounded like dot().
inline float dotSequential(const float* a, const float* b, size_t n) {
  float s = 0.0f;
  for (size_t k = 0; k < n; ++k) s += a[k] * b[k];
  return s;
}

// Normal equations of one linearisation, accumulated pair by pair.
struct NormalEquations {
  Matrix h;          // 4c x 4c
  Matrix g;          // 4c x 1
  float sumSquares;  // of the (robust) residuals, in residual order
};

class Linearisation {
 public:
  NormalEquations build(const MatchTable& table, const std::vector<int>& list, const std::vector<Mat3>& rotations,
                        const std::vector<float>& focals, RobustKind kind, float sigma) {
    const int c = static_cast<int>(list.size());
    NormalEquations eq{Matrix(4 * c, 4 * c), Matrix(4 * c, 1), 0.0f};
    for (int a = 0; a < c; ++a)
      for (int b = 0; b < c; ++b) {
        const int i = list[a], j = list[b];
        const int m = table.counts[i][j];
        if (m <= 0) continue;
        addPair(table.matches[i][j], m, rotations[a], focals[a], rotations[b], focals[b], kind, sigma);
        const int index[8] = {4 * a, 4 * a + 1, 4 * a + 2, 4 * a + 3, 4 * b, 4 * b + 1, 4 * b + 2, 4 * b + 3};
        const size_t len = 2 * static_cast<size_t>(m);
        for (int p = 0; p < 8; ++p) {
          // dot(Dp, Dq) == dot(Dq, Dp) bit for bit, so half the products do.
          for (int q = p; q < 8; ++q) {
            const float v = dotSequential(derivatives_[p].data(), derivatives_[q].data(), len);
            eq.h.at(index[p], index[q]) += v;
            if (q != p) eq.h.at(index[q], index[p]) += v;
          }
          eq.g.at(index[p]) += dotSequential(derivatives_[p].data(), residuals_.data(), len);
        }
        for (size_t k = 0; k < len; ++k) eq.sumSquares += residuals_[k] * residuals_[k];
      }
    return eq;
  }

 private:
  // Fills residuals_ and the eight derivative columns (rotation x, y, z and
  // focal length of camera i, then of camera j), each as 2m values
  // (row, column interleaved per correspondence).
  void addPair(const ImageMatch& match, int m, const Mat3& ri, float fi, const Mat3& rj, float fj, RobustKind kind,
               float sigma) {
    const size_t len = 2 * static_cast<size_t>(m);
    residuals_.resize(len);
    for (auto& d : derivatives_) d.resize(len);

    const Mat3 kj = Mat3::diag(fj, fj, 1.0f);
    const Mat3 kiInverse = Mat3::diag(1.0f / fi, 1.0f / fi, 1.0f);
    const Mat3 riT = ri.transposed();
    const Mat3 kjRj = kj * rj;
    const Mat3 relative = kjRj * riT;
    const Mat3 prediction = relative * kiInverse;
    // Matrices applied to Xn = Ki^-1 X (use 0) or to X (use 1).
    Mat3 chain[8];
    bool onX[8] = {};
    for (int axis = 0; axis < 3; ++axis) chain[axis] = kjRj * (ri * kGenerators[axis]).transposed();
    const float df = -1.0f / (fi * fi);
    chain[3] = relative * Mat3::diag(df, df, 0.0f);
    onX[3] = true;
    for (int axis = 0; axis < 3; ++axis) chain[4 + axis] = (kjRj * kGenerators[axis]) * riT;
    chain[7] = (Mat3::diag(1.0f, 1.0f, 0.0f) * rj) * riT;

    const Matrix& pi = match.pointsI;
    const Matrix& pj = match.pointsJ;
    const bool weighted = match.precision.cols() == m;
    for (int k = 0; k < m; ++k) {
      const float x0 = pi.at(0, k), x1 = pi.at(1, k);
      float u[3], xn[3];
      prediction.apply(x0, x1, 1.0f, u);
      kiInverse.apply(x0, x1, 1.0f, xn);
      float d = pj.at(0, k) - u[0] / u[2];
      float e = pj.at(1, k) - u[1] / u[2];
      const Whitening wh = weighted ? whitening(match.precision, k) : Whitening{};
      if (weighted) wh.apply(d, e);
      float weight = 1.0f;
      if (kind != RobustKind::Plain) robustColumn(d, e, sigma, kind, d, e, weight);
      residuals_[2 * k] = d;
      residuals_[2 * k + 1] = e;

      // Quotient rule for the dehomogenised prediction.
      const float inverse = std::pow(u[2], -1.0f);
      const float square = std::pow(u[2], 2.0f);
      const float c0 = -u[0] / square;
      const float c1 = -u[1] / square;
      for (int p = 0; p < 8; ++p) {
        float du[3];
        if (onX[p])
          chain[p].apply(x0, x1, 1.0f, du);
        else
          chain[p].apply(xn[0], xn[1], xn[2], du);
        float dp0 = 0.0f;
        dp0 += inverse * du[0];
        dp0 += 0.0f * du[1];
        dp0 += c0 * du[2];
        float dp1 = 0.0f;
        dp1 += 0.0f * du[0];
        dp1 += inverse * du[1];
        dp1 += c1 * du[2];
        if (weighted) wh.apply(dp0, dp1);
        if (kind != RobustKind::Plain) {
          dp0 *= weight;
          dp1 *= weight;
        }
        derivatives_[p][2 * k] = dp0;
        derivatives_[p][2 * k + 1] = dp1;
      }
    }
  }

  // Scratch reused across pairs: sized to the largest pair seen.
  std::vector<float> residuals_;
  std::vector<float> derivatives_[8];
};

}  // namespace

RobustResiduals robustResiduals(const Matrix& residuals, float sigma, RobustKind kind) {
  RobustResiduals out{Matrix(residuals.rows(), residuals.cols()), Matrix(residuals.rows(), residuals.cols())};
  for (int k = 0; k < residuals.cols(); ++k) {
    float rd, re, w;
    robustColumn(residuals.at(0, k), residuals.at(1, k), sigma, kind, rd, re, w);
    out.residuals.at(0, k) = rd;
    out.residuals.at(1, k) = re;
    out.weights.at(0, k) = w;
    out.weights.at(1, k) = w;
  }
  return out;
}

namespace {

// The step of the damped system when every focal length moves together:
// camera t's focal unknown (position 0, then every fourth) is share[t]
// times one common unknown, so their rows and columns are folded into one
// with those weights before solving.
Matrix solveWithOneFocal(const Matrix& damped, const Matrix& rhs, const std::vector<float>& share) {
  const int solved = damped.rows();
  std::vector<int> slot(static_cast<size_t>(solved));
  std::vector<float> weight(static_cast<size_t>(solved), 1.0f);
  int count = 1;
  for (int k = 0; k < solved; ++k) {
    slot[k] = k % 4 == 0 ? 0 : count++;
    if (k % 4 == 0) weight[k] = share[static_cast<size_t>(k / 4)];
  }
  Matrix a(count, count), b(count, 1);
  for (int p = 0; p < solved; ++p) {
    b.at(slot[p]) += weight[p] * rhs.at(p);
    for (int q = 0; q < solved; ++q) a.at(slot[p], slot[q]) += weight[p] * weight[q] * damped.at(p, q);
  }
  const Matrix step = solveLinear(a, b);
  Matrix delta(solved, 1);
  for (int k = 0; k < solved; ++k) delta.at(k) = weight[k] * step.at(slot[k]);
  return delta;
}

// Full-resolution pixels per centred feature-image pixel: photographs of
// one lens reduced by different factors share their focal length in these.
float fullResolutionScale(const Camera& camera) {
  const Matrix& t = camera.pixelTransform;
  return t.rows() == 3 && t.cols() == 3 && t.at(0, 0) > 0.0f ? t.at(0, 0) : 1.0f;
}

}  // namespace

BundleError bundleError(const MatchTable& table, const std::vector<int>& list, const std::vector<Camera>& cameras,
                        RobustKind robustKind, float sigma) {
  std::vector<Mat3> rotations;
  std::vector<float> focals;
  for (int i : list) {
    rotations.push_back(Mat3::from(cameras[i].R));
    focals.push_back(cameras[i].f);
  }
  return rmsErrors(errorSums(table, list, rotations, focals, robustKind, sigma), countCorrespondences(table, list));
}

BundleSummary BundleAdjuster::bundleAdjust(const MatchTable& table, std::vector<int> list,
                                           std::vector<Camera>& cameras, RobustKind robustKind, float robustThreshold,
                                           ThresholdMode thresholdMode, std::ostream& log) const {
  BundleSummary summary;
  const int c = static_cast<int>(list.size());
  if (c == 0) return summary;
  const int solved = 4 * c - 3;

  // Prior: focal lengths may move by about a tenth of their mean, rotations
  // by about pi/16, per linearisation at the first damping try.
  float focalSum = 0.0f;
  for (int i : list) focalSum += cameras[i].f;
  const float meanFocal = focalSum / static_cast<float>(c);
  const bool shared = options_.sharedFocal;
  // With one focal length: each camera's focal length per unit of the
  // first's, all starting from their mean in full-resolution pixels.
  std::vector<float> share(static_cast<size_t>(c), 1.0f);
  if (shared) {
    float fullSum = 0.0f;
    for (int i : list) fullSum += cameras[i].f * fullResolutionScale(cameras[i]);
    const float fullMean = fullSum / static_cast<float>(c);
    const float first = fullResolutionScale(cameras[list[0]]);
    for (int p = 0; p < c; ++p) {
      const float scale = fullResolutionScale(cameras[list[p]]);
      cameras[list[p]].f = fullMean / scale;
      share[p] = first / scale;
    }
  }
  const float sigmaF = options_.focalSigmaFactor * meanFocal;
  const float sigmaR = options_.rotationSigma;
  std::vector<float> prior(static_cast<size_t>(solved));
  prior[0] = 1.0f / (sigmaF * sigmaF);
  for (int t = 1; t < c; ++t) {
    prior[4 * t - 3] = 1.0f / (sigmaR * sigmaR);
    prior[4 * t - 2] = 1.0f / (sigmaR * sigmaR);
    prior[4 * t - 1] = 1.0f / (sigmaR * sigmaR);
    prior[4 * t] = 1.0f / (sigmaF * sigmaF);
  }
  float lambda = options_.initialLambda;
  const int n = countCorrespondences(table, list);

  std::vector<Mat3> rotations;
  std::vector<float> focals;
  for (int i : list) {
    rotations.push_back(Mat3::from(cameras[i].R));
    focals.push_back(cameras[i].f);
  }
  // Rotations as Matrix for the update, which uses the library's own
  // multiply() and rotationFromAxisAngle().
  std::vector<Matrix> currentR;
  for (int i : list) currentR.push_back(cameras[i].R);

  const BundleError start = rmsErrors(errorSums(table, list, rotations, focals, RobustKind::Plain, 0.0f), n);
  const bool relative = thresholdMode == ThresholdMode::Relative;
  float sigma = relative ? start.plain * robustThreshold : robustThreshold;

  BundleError last = start;
  if (robustKind != RobustKind::Plain) last.robust = rmsErrors(errorSums(table, list, rotations, focals, robustKind, sigma), n).robust;
  summary.initialError = last.robust;
  summary.finalError = last.robust;
  summary.stop = BundleStop::IterationLimit;
  Linearisation linearisation;
  std::vector<Matrix> candidateR(static_cast<size_t>(c));
  std::vector<float> candidateF(static_cast<size_t>(c));
  std::vector<Mat3> candidateRotations(static_cast<size_t>(c));

  for (int iteration = 0; iteration < options_.maxIterations; ++iteration) {
    const NormalEquations eq = linearisation.build(table, list, rotations, focals, robustKind, sigma);
    const float error = std::sqrt(eq.sumSquares) / std::sqrt(static_cast<float>(n));
    log << "  error = " << error << std::endl;
    ++summary.linearisations;
    summary.finalError = error;

    // The first camera's rotation is held: drop its three rows and columns.
    Matrix a = eq.h.block(3, 4 * c - 1, 3, 4 * c - 1);
    Matrix b = eq.g.block(3, 4 * c - 1, 0, 0);

    bool stop = false;
    for (int t = 1;; ++t) {
      Matrix damped = a;
      const float lambda2 = lambda * lambda;
      for (int k = 0; k < solved; ++k) damped.at(k, k) = damped.at(k, k) + lambda2 * prior[static_cast<size_t>(k)];
      Matrix rhs = b;
      const Matrix delta = shared ? solveWithOneFocal(damped, rhs, share) : solveLinear(damped, rhs);

      for (int p = 0; p < c; ++p) {
        Matrix w(3, 1);
        float df = 0.0f;
        if (p > 0) {
          w.at(0) = delta.at(4 * p - 3);
          w.at(1) = delta.at(4 * p - 2);
          w.at(2) = delta.at(4 * p - 1);
        }
        df = delta.at(4 * p);
        candidateR[p] = multiply(currentR[p], rotationFromAxisAngle(w));
        candidateF[p] = focals[p] + df;
        candidateRotations[p] = Mat3::from(candidateR[p]);
      }
      ErrorSums sums = errorSums(table, list, candidateRotations, candidateF, robustKind, sigma);
      last = rmsErrors(sums, n);

      const bool success = last.robust < error;
      ++summary.tries;
      if (success) {
        summary.finalError = last.robust;
        lambda = lambda / options_.lambdaFactor;
        for (int p = 0; p < c; ++p) {
          currentR[p] = candidateR[p];
          rotations[p] = candidateRotations[p];
          focals[p] = candidateF[p];
          cameras[list[p]].R = candidateR[p];
          cameras[list[p]].f = candidateF[p];
        }
      } else {
        lambda = lambda * options_.lambdaFactor;
      }
      if (t > options_.maxLmTries) {
        log << "  BundleAdjust: maximum LM iterations reached " << std::endl;
        summary.stop = BundleStop::DampingLimit;
        stop = true;
        break;
      }
      if (success) break;
    }
    if (stop) break;
    if (relative) sigma = last.plain * robustThreshold;
    const float enough = std::max(options_.minErrorDecrease, options_.relativeErrorDecrease * error);
    if (last.robust < options_.convergenceError && error - last.robust < enough) {
      summary.stop = BundleStop::Converged;
      break;
    }
  }
  log << "  error = " << last.robust << std::endl;
  return summary;
}

}  // namespace sw
