#include "matching/turn_verification.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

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
// exceed mustExceed; as in the similarity search, giving up early never
// changes which hypothesis wins.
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
                     std::vector<unsigned char>& flags) {
  flags.assign(static_cast<size_t>(std::max(m, 0)), 0);
  if (m <= 0) return 0;
  return scoreTurn(match, m, t, inverse(t), inlierDistance * inlierDistance, flags, -1);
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
        limit(options.inlierDistance * options.inlierDistance),
        maxScale(static_cast<double>(options.maxScaleChange) * options.maxScaleChange),
        minScale(1.0 / maxScale),
        current(static_cast<size_t>(m), 0),
        best(static_cast<size_t>(m), 0) {}

  const ImageMatch& match;
  int m;
  float limit;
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
    const Homography back = inverse(t);
    if (back == Homography{}) return false;
    const int count = scoreTurn(match, m, t, back, limit, current, bestCount);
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

TurnVerification verifyPairAsTurn(const ImageMatch& match, int m, const RansacOptions& options,
                                  RandomGenerator& random, const Similarity& start) {
  TurnVerification result;
  if (m <= 0) return result;

  Search search(match, m, options);
  // The similarity's best fit holds the part of the overlap near the centre
  // of the turn; grown by refitting it usually covers the rest.
  if (!(start == Similarity{}) && search.offer(homographyOf(start))) search.polish();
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

int minTurnInlierCount(int nOverlap, const RansacOptions& options) {
  const float value = static_cast<float>(nOverlap) * options.turnBeta + options.turnAlpha;
  if (std::isnan(value) || value >= 2147483648.0f) return INT_MAX;
  if (value <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace sw
