#include "matching/ransac.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <utility>

#include "matching/pair_decision.h"
#include "matching/turn_verification.h"
#include "numerics/ordered_work.h"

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

uint64_t similarityDraws(int m, const RansacOptions& options) {
  return m > 0 ? 2 * static_cast<uint64_t>(std::max(options.ransacMaxIterations, 0)) : 0;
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
                   RandomGenerator& random, ProgressReporter& progress, std::ostream& log, int threads) {
  requireMatchFrame(table, MatchFrame::FeaturePixels, "Pair verification");
  const int n = table.size();
  log << "[ Performing RANSAC ]" << std::endl;
  const int limit = std::max(0, std::min(options.candidatesPerImage, n - 1));
  std::vector<std::vector<unsigned char>> accepted(n, std::vector<unsigned char>(n, 0));

  // Every pair to decide, in the order of the plain loop over the rows. A
  // row's candidates are chosen before any of its pairs is pruned, and a
  // pair's pruning touches only its own entry, so the list and the counts
  // are those the plain loop meets.
  struct Pair {
    int i, j, m;
  };
  std::vector<Pair> pairs;
  for (int i = 0; i < n; ++i)
    for (int j : candidateImages(table.counts[i], limit)) {
      const ImageMatch& match = table.matches[i][j];
      // Never read past the stored columns, whatever the count claims.
      const int m = std::max(0, std::min({table.counts[i][j], match.pointsI.cols(), match.pointsJ.cols()}));
      pairs.push_back({i, j, m});
    }

  // Each pair draws from the generator where the plain loop would: its
  // start is where the pair before it started, moved on by that pair's
  // draws, which are known once its similarity test has decided whether
  // the turning-camera test follows. The turning-camera tests go side by
  // side; a similarity test is made ahead from a guessed start and kept
  // only when the guess was right.
  const int count = static_cast<int>(pairs.size());
  std::vector<uint32_t> starts(count + 1, 0);
  std::vector<unsigned char> started(count + 1, 0);
  starts[0] = random.state();
  started[0] = 1;
  bool failed = false;
  std::mutex mutex;
  std::condition_variable startKnown;
  auto publish = [&](int k, uint32_t state) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      starts[k] = state;
      started[k] = 1;
    }
    startKnown.notify_all();
  };
  std::vector<PairDecision> decisions(count);
  // Whether the turning-camera test is likely to follow a pair's
  // similarity test, before it is made: only to guess where the next pair
  // starts. A third of the candidates as inliers, all in the overlap,
  // clearing the similarity's floor is taken for acceptance.
  auto likelyTurn = [&](const Pair& p) {
    if (!options.turnCheck || p.m < 4) return false;
    return !(p.m / 3 > minInlierCount(p.m, options));
  };
  // Waits until the start of pair k is known; false when an earlier pair
  // failed, whose error then ends the loop before pair k.
  auto waitForStart = [&](int k, uint32_t& start) {
    std::unique_lock<std::mutex> lock(mutex);
    startKnown.wait(lock, [&] { return started[k] || failed; });
    if (!started[k]) return false;
    start = starts[k];
    return true;
  };
  auto decide = [&](int k, int) {
    const Pair& p = pairs[k];
    const ImageMatch& match = table.matches[p.i][p.j];
    try {
      // While the pair before decides, the similarity test of this one is
      // made from where it would start if that pair went the likely way,
      // and made again if it did not: the draws are those of its true
      // start either way.
      uint32_t start = 0;
      bool guessed = false;
      if (k > 0 && threads > 1) {
        uint32_t before = 0;
        if (!waitForStart(k - 1, before)) return;
        const std::lock_guard<std::mutex> lock(mutex);
        if (started[k]) {
          start = starts[k];
        } else {
          const Pair& previous = pairs[k - 1];
          RandomGenerator guess(before);
          guess.skip(similarityDraws(previous.m, options) + (likelyTurn(previous) ? turnDraws(previous.m, options) : 0));
          start = guess.state();
          guessed = true;
        }
      } else if (!waitForStart(k, start)) {
        return;
      }
      RandomGenerator draws(start);
      Similarity best;
      PairDecision d = decideBySimilarity(match, p.m, sizes[p.i], sizes[p.j], options, draws, best);
      if (guessed) {
        uint32_t known = 0;
        if (!waitForStart(k, known)) return;
        if (known != start) {
          draws = RandomGenerator(known);
          d = decideBySimilarity(match, p.m, sizes[p.i], sizes[p.j], options, draws, best);
        }
      }
      const bool turn = turnTestFollows(d, p.m, options);
      RandomGenerator next = draws;
      if (turn) next.skip(turnDraws(p.m, options));
      publish(k + 1, next.state());
      if (turn) decideAsTurn(d, match, p.m, sizes[p.i], sizes[p.j], options, draws, best);
      decisions[k] = std::move(d);
    } catch (...) {
      {
        const std::lock_guard<std::mutex> lock(mutex);
        failed = true;
      }
      startKnown.notify_all();
      throw;
    }
  };
  int rowsBegun = 0;
  auto beginRowsThrough = [&](int last) {
    for (; rowsBegun <= last; ++rowsBegun) {
      log << "  Image " << rowsBegun << std::endl;
      progress.update(kStageRansac, rowsBegun, n - 1);
    }
  };
  auto finish = [&](int k) {
    const Pair& p = pairs[k];
    beginRowsThrough(p.i);
    const PairDecision& decision = decisions[k];
    logDecision(decision, log);
    if (!decision.accepted()) return;
    ImageMatch& match = table.matches[p.i][p.j];
    accepted[p.i][p.j] = 1;
    match.pointsI = selectColumns(match.pointsI, decision.inliers);
    match.pointsJ = selectColumns(match.pointsJ, decision.inliers);
    table.counts[p.i][p.j] = static_cast<int>(decision.inliers.size());
  };
  const int workers = std::max(1, std::min(threads, count));
  runOrdered(count, workers, 2 * workers, decide, finish);
  beginRowsThrough(n - 1);
  random = RandomGenerator(starts[count]);

  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      if (accepted[i][j]) continue;
      table.counts[i][j] = 0;
      table.matches[i][j] = ImageMatch{};
    }
}

}  // namespace sw
