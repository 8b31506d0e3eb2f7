#include "matching/ransac.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>
#include <utility>

#include "matching/pair_decision.h"

namespace sw {

namespace {

ImagePoint pointAt(const Matrix& points, int k) { return {points.at(0, k), points.at(1, k)}; }

float squaredDistance(ImagePoint p, ImagePoint q) {
  const float dr = p.row - q.row, dc = p.col - q.col;
  return dr * dr + dc * dc;
}

bool strictlyInside(ImagePoint p, const ImageSize& size) {
  return 0.0f < p.row && p.row < static_cast<float>(size.rows) && 0.0f < p.col &&
         p.col < static_cast<float>(size.cols);
}

// Inlier count of t into flags, abandoned (returning -1) as soon as the
// failures rule out more than mustExceed inliers. The comparisons are
// written so that a distance that is not a number (from a transform without
// an inverse) never makes an inlier.
int scoreHypothesis(const ImageMatch& match, int m, const Similarity& t, float limit,
                    std::vector<unsigned char>& flags, int mustExceed) {
  const float* pi = match.pointsI.data();
  const float* pj = match.pointsJ.data();
  const int strideI = match.pointsI.rows(), strideJ = match.pointsJ.rows();
  int survivors = 0;
  int failures = 0;
  const int allowedFailures = m - mustExceed - 1;
  for (int k = 0; k < m; ++k) {
    const ImagePoint p{pi[k * strideI], pi[k * strideI + 1]};
    const ImagePoint q{pj[k * strideJ], pj[k * strideJ + 1]};
    const bool in = squaredDistance(apply(t, p), q) <= limit;
    flags[k] = in;
    if (in) {
      ++survivors;
    } else if (++failures > allowedFailures) {
      return -1;
    }
  }
  if (survivors == 0) return 0;
  const Similarity back = inverse(t);
  for (int k = 0; k < m; ++k) {
    if (!flags[k]) continue;
    const ImagePoint p{pi[k * strideI], pi[k * strideI + 1]};
    const ImagePoint q{pj[k * strideJ], pj[k * strideJ + 1]};
    if (!(squaredDistance(apply(back, q), p) <= limit)) {
      flags[k] = 0;
      --survivors;
      if (++failures > allowedFailures) return -1;
    }
  }
  return survivors;
}

}  // namespace

int countInliers(const ImageMatch& match, int m, const Similarity& t, float inlierDistance,
                 std::vector<unsigned char>& flags, int mustExceed) {
  flags.assign(static_cast<size_t>(std::max(m, 0)), 0);
  if (m <= 0) return 0;
  return scoreHypothesis(match, m, t, inlierDistance * inlierDistance, flags, mustExceed);
}

int countOverlap(const ImageMatch& match, int m, const Similarity& t, const ImageSize& sizeI,
                 const ImageSize& sizeJ) {
  std::vector<int> forward;
  forward.reserve(static_cast<size_t>(std::max(m, 0)));
  for (int k = 0; k < m; ++k)
    if (strictlyInside(apply(t, pointAt(match.pointsI, k)), sizeJ)) forward.push_back(k);
  // The all-zero transform maps everything onto (0, 0), which is outside,
  // so its (non-finite) inverse is never needed.
  if (forward.empty()) return 0;
  const Similarity back = inverse(t);
  int overlap = 0;
  for (int k : forward)
    if (strictlyInside(apply(back, pointAt(match.pointsJ, k)), sizeI)) ++overlap;
  return overlap;
}

PairVerification verifyPair(const ImageMatch& match, int m, const RansacOptions& options, RandomGenerator& random) {
  PairVerification result;
  if (m <= 0) return result;

  const float maxDet = options.maxScaleChange * options.maxScaleChange;
  const float minDet = 1.0f / maxDet;
  std::vector<unsigned char> current(static_cast<size_t>(m), 0);
  std::vector<unsigned char> best(static_cast<size_t>(m), 0);
  int bestCount = 0;
  for (int iteration = 0; iteration < options.ransacMaxIterations; ++iteration) {
    const int a = random.index(m);
    const int b = random.index(m);
    const Similarity t = fitSimilarity(pointAt(match.pointsI, a), pointAt(match.pointsJ, a),
                                       pointAt(match.pointsI, b), pointAt(match.pointsJ, b),
                                       options.minSampleDistance);
    const float det = determinant(t);
    if (!(minDet < det && det < maxDet)) continue;
    const int count = countInliers(match, m, t, options.inlierDistance, current, bestCount);
    if (count > bestCount) {
      std::swap(current, best);
      bestCount = count;
      result.transform = t;
    }
  }
  if (bestCount > 0)
    for (int k = 0; k < m; ++k)
      if (best[k]) result.inliers.push_back(k);
  return result;
}

int minInlierCount(int nOverlap, const RansacOptions& options) {
  const float value = static_cast<float>(nOverlap) * options.ransacBeta + options.ransacAlpha;
  // A floor no count can exceed when the options make it meaningless.
  if (std::isnan(value) || value >= 2147483648.0f) return INT_MAX;
  if (value <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(value);
}

std::vector<int> candidateImages(const std::vector<int>& countsRow, int limit) {
  std::vector<int> order(countsRow.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return countsRow[x] > countsRow[y]; });
  order.resize(std::min(order.size(), static_cast<size_t>(std::max(limit, 0))));
  return order;
}

namespace {

Matrix selectColumns(const Matrix& points, const std::vector<int>& columns) {
  Matrix result(points.rows(), static_cast<int>(columns.size()));
  for (int c = 0; c < static_cast<int>(columns.size()); ++c)
    for (int r = 0; r < points.rows(); ++r) result.at(r, c) = points.at(r, columns[c]);
  return result;
}

}  // namespace

void verifyMatches(MatchTable& table, const std::vector<ImageSize>& sizes, const RansacOptions& options,
                   RandomGenerator& random, ProgressReporter& progress, std::ostream& log) {
  requireMatchFrame(table, MatchFrame::FeaturePixels, "Pair verification");
  const int n = table.size();
  log << "[ Performing RANSAC ]" << std::endl;
  const int limit = std::max(0, std::min(options.candidatesPerImage, n - 1));
  std::vector<std::vector<unsigned char>> accepted(n, std::vector<unsigned char>(n, 0));

  for (int i = 0; i < n; ++i) {
    log << "  Image " << i << std::endl;
    progress.update(kStageRansac, i, n - 1);
    // Chosen before any pair of row i is pruned, so the order in which the
    // pairs are decided cannot change which pairs are tried.
    const std::vector<int> candidates = candidateImages(table.counts[i], limit);
    for (int j : candidates) {
      ImageMatch& match = table.matches[i][j];
      // Never read past the stored columns, whatever the count claims.
      const int m = std::max(0, std::min({table.counts[i][j], match.pointsI.cols(), match.pointsJ.cols()}));
      const PairDecision decision = decidePair(match, m, sizes[i], sizes[j], options, random);
      logDecision(decision, log);
      if (!decision.accepted()) continue;
      accepted[i][j] = 1;
      match.pointsI = selectColumns(match.pointsI, decision.inliers);
      match.pointsJ = selectColumns(match.pointsJ, decision.inliers);
      table.counts[i][j] = static_cast<int>(decision.inliers.size());
    }
  }

  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      if (accepted[i][j]) continue;
      table.counts[i][j] = 0;
      table.matches[i][j] = ImageMatch{};
    }
}

}  // namespace sw
