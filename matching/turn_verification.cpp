#include "matching/turn_verification.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "numerics/constants.h"

namespace sw {

namespace {

ImagePoint pointAt(const Matrix& points, int k) { return {points.at(0, k), points.at(1, k)}; }

bool within(ImagePoint p, ImagePoint q, float limit) {
  const float dr = p.row - q.row, dc = p.col - q.col;
  return dr * dr + dc * dc <= limit;
}

bool strictlyInside(ImagePoint p, const ImageSize& size) {
  return 0.0f < p.row && p.row < static_cast<float>(size.rows) && 0.0f < p.col &&
         p.col < static_cast<float>(size.cols);
}

// Inlier count of t into flags, abandoned (returning -1) once it cannot
// exceed mustExceed.
int scoreTurn(const ImageMatch& match, int m, const Homography& t, const Homography& back, float limit,
              std::vector<unsigned char>& flags, int mustExceed) {
  int survivors = 0;
  int failures = 0;
  const int allowedFailures = m - mustExceed - 1;
  for (int k = 0; k < m; ++k) {
    ImagePoint forward, backward;
    const ImagePoint p = pointAt(match.pointsI, k), q = pointAt(match.pointsJ, k);
    const bool in = project(t, p, forward) && within(forward, q, limit) && project(back, q, backward) &&
                    within(backward, p, limit);
    flags[k] = in;
    if (in) {
      ++survivors;
    } else if (++failures > allowedFailures) {
      return -1;
    }
  }
  return survivors;
}

}  // namespace

int countTurnInliers(const ImageMatch& match, int m, const Homography& t, float inlierDistance,
                     std::vector<unsigned char>& flags, int mustExceed) {
  flags.assign(static_cast<size_t>(std::max(m, 0)), 0);
  if (m <= 0) return 0;
  return scoreTurn(match, m, t, inverse(t), inlierDistance * inlierDistance, flags, mustExceed);
}

int countTurnOverlap(const ImageMatch& match, int m, const Homography& t, const ImageSize& sizeI,
                     const ImageSize& sizeJ) {
  const Homography back = inverse(t);
  int overlap = 0;
  for (int k = 0; k < m; ++k) {
    ImagePoint forward, backward;
    if (project(t, pointAt(match.pointsI, k), forward) && strictlyInside(forward, sizeJ) &&
        project(back, pointAt(match.pointsJ, k), backward) && strictlyInside(backward, sizeI))
      ++overlap;
  }
  return overlap;
}

namespace {

struct Search {
  Search(const ImageMatch& match, int m, const RansacOptions& options)
      : match(match),
        m(m),
        inlierDistance(options.inlierDistance),
        maxScale(static_cast<double>(options.maxScaleChange) * options.maxScaleChange),
        minScale(1.0 / maxScale),
        current(static_cast<size_t>(m), 0),
        best(static_cast<size_t>(m), 0) {}

  const ImageMatch& match;
  int m;
  float inlierDistance;
  double maxScale, minScale;
  std::vector<unsigned char> current, best;
  int bestCount = 0;
  Homography bestMap;

  bool plausible(const Homography& t, ImagePoint at) const {
    const double scale = areaScaleAt(t, at);
    return minScale < scale && scale < maxScale;
  }

  // Scores t and keeps it when it beats the best so far.
  bool offer(const Homography& t) {
    if (inverse(t) == Homography{}) return false;
    const int count = countTurnInliers(match, m, t, inlierDistance, current, bestCount);
    if (count <= bestCount) return false;
    std::swap(current, best);
    bestCount = count;
    bestMap = t;
    return true;
  }

  // Refits the best map to all its inliers while that gains inliers: a
  // four-point map is exact at its sample and loose elsewhere, the refit
  // spreads it over the whole agreeing set, which for a wide view is what
  // reaches the far side of the overlap.
  void polish() {
    for (int round = 0; round < kPolishRounds && bestCount >= 8; ++round) {
      std::vector<ImagePoint> p, q;
      for (int k = 0; k < m; ++k)
        if (best[k]) {
          p.push_back(pointAt(match.pointsI, k));
          q.push_back(pointAt(match.pointsJ, k));
        }
      Homography t;
      if (!fitHomographyLeastSquares(p, q, t) || !plausible(t, p.front()) || !offer(t)) return;
    }
  }

  static constexpr int kPolishRounds = 4;
};

}  // namespace

bool turnFromTwoPoints(ImagePoint p1, ImagePoint q1, ImagePoint p2, ImagePoint q2, const ImageSize& sizeI,
                       const ImageSize& sizeJ, const RansacOptions& options, Homography& out) {
  const double ci[2] = {sizeI.rows / 2.0, sizeI.cols / 2.0}, cj[2] = {sizeJ.rows / 2.0, sizeJ.cols / 2.0};
  const double u1[2] = {p1.row - ci[0], p1.col - ci[1]}, u2[2] = {p2.row - ci[0], p2.col - ci[1]};
  const double v1[2] = {q1.row - cj[0], q1.col - cj[1]}, v2[2] = {q2.row - cj[0], q2.col - cj[1]};
  if (std::hypot(u1[0] - u2[0], u1[1] - u2[1]) < options.minSampleDistance ||
      std::hypot(v1[0] - v2[0], v1[1] - v2[1]) < options.minSampleDistance)
    return false;
  // The angle between the two rays is the same seen from both images; the
  // focal length (shared, as for one camera) that makes it so is looked up
  // over fields of view from 20 to 140 degrees of the wider image side.
  const double side = std::max({sizeI.rows, sizeI.cols, sizeJ.rows, sizeJ.cols}) / 2.0;
  auto angle = [](const double x[2], const double y[2], double f) {
    const double dot = x[0] * y[0] + x[1] * y[1] + f * f;
    const double nx = std::sqrt(x[0] * x[0] + x[1] * x[1] + f * f), ny = std::sqrt(y[0] * y[0] + y[1] * y[1] + f * f);
    return std::acos(std::clamp(dot / (nx * ny), -1.0, 1.0));
  };
  double focal = 0, bestMismatch = 0;
  for (int field = 20; field <= 140; field += 2) {
    const double f = side / std::tan(field * kPiDouble / 360.0);
    const double mismatch = std::fabs(angle(u1, u2, f) - angle(v1, v2, f));
    if (focal == 0 || mismatch < bestMismatch) {
      focal = f;
      bestMismatch = mismatch;
    }
  }
  // Beyond what the inlier distance allows at both points, no turn explains
  // the pair.
  if (!(bestMismatch <= 2.0 * options.inlierDistance / focal)) return false;

  // Orthonormal frames from the two rays in each camera; R takes the first
  // to the second.
  auto frame = [focal](const double x[2], const double y[2], double e[3][3]) {
    double a[3] = {x[0], x[1], focal}, b[3] = {y[0], y[1], focal};
    const double na = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    for (double& v : a) v /= na;
    double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double nc = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    if (!(nc > 0)) return false;
    for (double& v : c) v /= nc;
    const double d[3] = {c[1] * a[2] - c[2] * a[1], c[2] * a[0] - c[0] * a[2], c[0] * a[1] - c[1] * a[0]};
    for (int k = 0; k < 3; ++k) {
      e[0][k] = a[k];
      e[1][k] = c[k];
      e[2][k] = d[k];
    }
    return true;
  };
  double ei[3][3], ej[3][3];
  if (!frame(u1, u2, ei) || !frame(v1, v2, ej)) return false;
  double r[3][3];
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 3; ++y) r[x][y] = ej[0][x] * ei[0][y] + ej[1][x] * ei[1][y] + ej[2][x] * ei[2][y];
  // H = Kj R Ki^-1 with K = [[f, 0, c0], [0, f, c1], [0, 0, 1]].
  const double ki[3][3] = {{1 / focal, 0, -ci[0] / focal}, {0, 1 / focal, -ci[1] / focal}, {0, 0, 1}};
  const double kj[3][3] = {{focal, 0, cj[0]}, {0, focal, cj[1]}, {0, 0, 1}};
  double rk[3][3] = {};
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 3; ++y)
      for (int z = 0; z < 3; ++z) rk[x][y] += r[x][z] * ki[z][y];
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 3; ++y) {
      double sum = 0;
      for (int z = 0; z < 3; ++z) sum += kj[x][z] * rk[z][y];
      out.h[3 * x + y] = sum;
    }
  ImagePoint image;
  return project(out, p1, image) && project(out, p2, image);
}

TurnVerification verifyPairAsTurn(const ImageMatch& match, int m, const ImageSize& sizeI, const ImageSize& sizeJ,
                                  const RansacOptions& options, RandomGenerator& random, const Similarity& start) {
  TurnVerification result;
  if (m <= 0) return result;

  Search search(match, m, options);
  // The similarity's best fit holds the part of the overlap near the centre
  // of the turn; grown by refitting it usually covers the rest.
  if (!(start == Similarity{}) && search.offer(homographyOf(start))) search.polish();
  // Two correspondences fix the turn once the focal length is known, so a
  // sample is all inliers far more often than one of four: this is what
  // finds the map among many chance candidates.
  for (int iteration = 0; iteration < options.ransacMaxIterations; ++iteration) {
    const int a = random.index(m);
    const int b = random.index(m);
    Homography t;
    if (turnFromTwoPoints(pointAt(match.pointsI, a), pointAt(match.pointsJ, a), pointAt(match.pointsI, b),
                          pointAt(match.pointsJ, b), sizeI, sizeJ, options, t) &&
        search.offer(t))
      search.polish();
  }
  // Four correspondences fix any such map: for cameras whose focal lengths
  // differ.
  for (int iteration = 0; iteration < options.ransacMaxIterations; ++iteration) {
    std::array<ImagePoint, 4> p, q;
    for (int s = 0; s < 4; ++s) {
      const int k = random.index(m);
      p[s] = pointAt(match.pointsI, k);
      q[s] = pointAt(match.pointsJ, k);
    }
    Homography t;
    if (!fitHomography(p, q, options.minSampleDistance, t)) continue;
    bool plausible = true;
    for (const ImagePoint& x : p) plausible = plausible && search.plausible(t, x);
    if (plausible && search.offer(t)) search.polish();
  }
  result.transform = search.bestMap;
  if (search.bestCount > 0)
    for (int k = 0; k < m; ++k)
      if (search.best[k]) result.inliers.push_back(k);
  return result;
}

uint64_t turnDraws(int m, const RansacOptions& options) {
  return m > 0 ? 6 * static_cast<uint64_t>(std::max(options.ransacMaxIterations, 0)) : 0;
}

int minTurnInlierCount(int nOverlap, const RansacOptions& options) {
  const float value = static_cast<float>(nOverlap) * options.turnBeta + options.turnAlpha;
  if (std::isnan(value) || value >= 2147483648.0f) return INT_MAX;
  if (value <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace sw
