#include "features/detector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "features/lookup_tables.h"
#include "features/orientation_descriptor.h"
#include "numerics/ordered_work.h"

namespace sw {

namespace {

constexpr float kPeakThreshold = 0.016f;    // 0.8 x 0.02
constexpr float kContrastThreshold = 0.02f;
constexpr float kEdgeThreshold = 0.0005f;
constexpr float kMaxOffset = 1.5f;
constexpr int kBorder = 12;

struct Level {
  LevelImage* difference = nullptr;
  LevelImage* magnitude = nullptr;
  LevelImage* angle = nullptr;
};

// x is an extremum of the 3 x 3 block centred on (r, c): no sample beyond
// it in x's direction; equal samples do not reject.
inline bool extremumOfBlock(const LevelImage& d, int r, int c, float x) {
  if (x > 0) {
    for (int i = r - 1; i <= r + 1; ++i) {
      const float* row = d.row[i];
      if (row[c - 1] > x || row[c] > x || row[c + 1] > x) return false;
    }
  } else {
    for (int i = r - 1; i <= r + 1; ++i) {
      const float* row = d.row[i];
      if (row[c - 1] < x || row[c] < x || row[c + 1] < x) return false;
    }
  }
  return true;
}

// The smaller absolute principal curvature of the difference image at
// (r, c) is large enough: not a point on an edge or in a flat valley.
inline bool passesEdgeTest(const LevelImage& d, int r, int c, float x) {
  const float dxx = d.at(r, c - 1) - 2 * x + d.at(r, c + 1);
  const float dyy = d.at(r - 1, c) - 2 * x + d.at(r + 1, c);
  const float dxy = ((d.at(r + 1, c + 1) - d.at(r + 1, c - 1)) - (d.at(r - 1, c + 1) - d.at(r - 1, c - 1))) / 4;
  const float mean = (dxx + dyy) / 2;
  // Mathematically mean^2 - det is a sum of squares; rounding can push it
  // below zero for nearly isotropic points, which are the best blobs of all,
  // so it is not allowed to turn the root into not-a-number.
  const float radicand = std::max(0.0f, mean * mean - (dxx * dyy - dxy * dxy));
  const float e = std::sqrt(radicand);
  const float smaller = std::min(std::fabs(mean + e), std::fabs(mean - e));
  return smaller > kEdgeThreshold;
}

// Bilinear sample at (y, x).
inline float bilinear(const LevelImage& s, float y, float x) {
  const int i = static_cast<int>(y);
  const int j = static_cast<int>(x);
  const float wy = 1 - (y - static_cast<float>(i));
  const float wx = 1 - (x - static_cast<float>(j));
  return wy * wx * s.at(i, j) + (1 - wy) * wx * s.at(i + 1, j) + wy * (1 - wx) * s.at(i, j + 1) +
         (1 - wy) * (1 - wx) * s.at(i + 1, j + 1);
}

// Samples of the finer (P) and coarser (N) difference images at the mapped
// positions of level point (p, q).
inline float finerSample(const LevelImage& finer, int p, int q) {
  return bilinear(finer, 1.5f * static_cast<float>(p) + 0.25f, 1.5f * static_cast<float>(q) + 0.25f);
}
inline float coarserSample(const LevelImage& coarser, int p, int q) {
  return bilinear(coarser, static_cast<float>(4 * p - 1) / 6, static_cast<float>(4 * q - 1) / 6);
}

// Solves the 3 x 3 system a x = b by Gaussian elimination with partial
// pivoting (first row wins ties), without a singularity test: a singular
// system yields non-finite values, which the caller rejects.
void solve3(float a[3][3], float b[3], float x[3]) {
  for (int k = 0; k < 3; ++k) {
    int pivot = k;
    for (int i = k + 1; i < 3; ++i)
      if (std::fabs(a[i][k]) > std::fabs(a[pivot][k])) pivot = i;
    if (pivot != k) {
      for (int j = 0; j < 3; ++j) std::swap(a[k][j], a[pivot][j]);
      std::swap(b[k], b[pivot]);
    }
    for (int i = k + 1; i < 3; ++i) {
      const float factor = a[i][k] / a[k][k];
      for (int j = k; j < 3; ++j) a[i][j] -= factor * a[k][j];
      b[i] -= factor * b[k];
    }
  }
  for (int i = 2; i >= 0; --i) {
    float sum = b[i];
    for (int j = i + 1; j < 3; ++j) sum -= a[i][j] * x[j];
    x[i] = sum / a[i][i];
  }
}

// Marks in candidate[c] the columns c in [first, last] of row r of d that
// pass the first two tests of localisePoint: beyond the peak threshold,
// and no sample of the 3 x 3 block beyond them in their direction. The same
// comparisons, made for a whole row in a loop the compiler does several
// columns at a time, so that the columns that fail (nearly all) cost no
// branch each.
void markRowCandidates(const LevelImage& d, int r, int first, int last, uint8_t* candidate) {
  const float* up = d.row[r - 1];
  const float* row = d.row[r];
  const float* down = d.row[r + 1];
  for (int c = first; c <= last; ++c) {
    const float x = row[c];
    const bool beyond = std::fabs(x) > kPeakThreshold;
    const bool above = (up[c - 1] > x) | (up[c] > x) | (up[c + 1] > x) | (row[c - 1] > x) | (row[c + 1] > x) |
                       (down[c - 1] > x) | (down[c] > x) | (down[c + 1] > x);
    const bool below = (up[c - 1] < x) | (up[c] < x) | (up[c + 1] < x) | (row[c - 1] < x) | (row[c + 1] < x) |
                       (down[c - 1] < x) | (down[c] < x) | (down[c + 1] < x);
    candidate[c] = static_cast<uint8_t>(beyond & ((x > 0) ? !above : !below));
  }
}

// The extremum test, edge test and sub-pixel localisation of level a's
// sample (r, c) against its finer and coarser neighbours; true with the
// point filled in when (r, c) is a feature.
bool localisePoint(const Level& finerLevel, const Level& level, const Level& coarserLevel, int r, int c,
                   float levelFactor, LevelPoint& point) {
  const LevelImage& d = *level.difference;
  const LevelImage& finer = *finerLevel.difference;
  const LevelImage& coarser = *coarserLevel.difference;
  const float x = d.row[r][c];
  if (!(std::fabs(x) > kPeakThreshold)) return false;
  if (!extremumOfBlock(d, r, c, x)) return false;
  if (!extremumOfBlock(finer, (3 * r + 1) / 2, (3 * c + 1) / 2, x)) return false;
  if (!extremumOfBlock(coarser, 2 * r / 3, 2 * c / 3, x)) return false;
  if (!passesEdgeTest(d, r, c, x)) return false;

  const float n = coarserSample(coarser, r, c);
  const float p = finerSample(finer, r, c);
  float g[3] = {(n - p) / 2, (d.at(r + 1, c) - d.at(r - 1, c)) / 2, (d.at(r, c + 1) - d.at(r, c - 1)) / 2};
  const float hss = n + p - 2 * x;
  const float hrr = d.at(r - 1, c) - 2 * x + d.at(r + 1, c);
  const float hcc = d.at(r, c - 1) - 2 * x + d.at(r, c + 1);
  const float hsr = ((coarserSample(coarser, r + 1, c) - coarserSample(coarser, r - 1, c)) -
                     (finerSample(finer, r + 1, c) - finerSample(finer, r - 1, c))) /
                    4;
  const float hsc = ((coarserSample(coarser, r, c + 1) - coarserSample(coarser, r, c - 1)) -
                     (finerSample(finer, r, c + 1) - finerSample(finer, r, c - 1))) /
                    4;
  const float hrc = ((d.at(r + 1, c + 1) - d.at(r + 1, c - 1)) - (d.at(r - 1, c + 1) - d.at(r - 1, c - 1))) / 4;
  float h[3][3] = {{hss, hsr, hsc}, {hsr, hrr, hrc}, {hsc, hrc, hcc}};
  float rhs[3] = {-g[0], -g[1], -g[2]};
  float o[3];
  solve3(h, rhs, o);
  const float v = x + 0.5f * (g[0] * o[0] + g[1] * o[1] + g[2] * o[2]);
  // Written as acceptance so that non-finite offsets and contrasts
  // (a singular Hessian) reject the point.
  const bool accepted = std::fabs(o[0]) <= kMaxOffset && std::fabs(o[1]) <= kMaxOffset &&
                        std::fabs(o[2]) <= kMaxOffset && std::fabs(v) >= kContrastThreshold;
  if (!accepted) return false;
  point.row = static_cast<float>(r) + o[1];
  point.col = static_cast<float>(c) + o[2];
  point.sigma = 1.7f * std::pow(1.5f, o[0]);
  point.levelFactor = levelFactor;
  point.contrast = v;
  return true;
}

// Calls found(point) for every feature of level a's rows firstRow ..
// endRow - 1, in row order and column order within a row.
template <typename Found>
void forEachFeatureOfRows(const Level* levels, int a, int firstRow, int endRow, float levelFactor, Found&& found) {
  const LevelImage& d = *levels[a].difference;
  const int lastCol = d.cols - 13;
  std::vector<uint8_t> candidate(static_cast<size_t>(std::max(d.cols, 0)));
  for (int r = firstRow; r < endRow; ++r) {
    markRowCandidates(d, r, kBorder, lastCol, candidate.data());
    for (int c = kBorder; c <= lastCol; ++c) {
      LevelPoint point;
      if (candidate[c] && localisePoint(levels[a - 1], levels[a], levels[a + 1], r, c, levelFactor, point))
        found(point);
    }
  }
}

// Points found and described away from the pool, each with its
// orientations and their descriptors, in the order found.
class DescribedPoints {
 public:
  void add(const LevelImage& magnitude, const LevelImage& angle, const LevelPoint& point) {
    float angles[kOrientationBins];
    const int peaks = pointOrientations(magnitude, angle, point, angles);
    points_.push_back({point, peaks});
    for (int p = 0; p < peaks; ++p) {
      angles_.push_back(angles[p]);
      descriptors_.resize(descriptors_.size() + kDescriptorLength);
      describePoint(magnitude, angle, point, angles[p], descriptors_.data() + descriptors_.size() - kDescriptorLength);
    }
  }

  // The keypoints assignOrientations would have made of the points, in the
  // same order. Returns the new head.
  Keypoint* prependTo(FeaturePool& pool, Keypoint* head) const {
    size_t orientation = 0;
    for (const auto& [point, peaks] : points_)
      for (int p = 0; p < peaks; ++p, ++orientation) {
        head = prependKeypoint(pool, point, angles_[orientation], head);
        const uint8_t* descriptor = descriptors_.data() + orientation * kDescriptorLength;
        std::copy(descriptor, descriptor + kDescriptorLength, head->descriptor);
      }
    return head;
  }

 private:
  std::vector<std::pair<LevelPoint, int>> points_;
  std::vector<float> angles_;
  std::vector<uint8_t> descriptors_;
};

// 1.5^a by repeated squaring in single precision.
float levelPower(int a) {
  float result = 1.0f;
  float base = 1.5f;
  for (int n = a; n > 0; n >>= 1) {
    if (n & 1) result *= base;
    base *= base;
  }
  return result;
}

}  // namespace

namespace {

// Whether the pyramid goes on past level i of rows x cols samples: the
// next level is its 2/3 reduction, built while both sides stay above the
// smallest and the levels below their most.
bool hasLevelAfter(int rows, int cols, int i) {
  return i + 1 < kMaxLevels && 2 * rows / 3 > kMinLevelSide && 2 * cols / 3 > kMinLevelSide;
}

}  // namespace

Keypoint* FeatureDetector::detect(const LevelImage& grey, int startMode) {
  if (startMode < 0) startMode = 0;
  const int firstStored = startMode < 2 ? startMode : startMode - 2;

  LevelImage* base;
  if (startMode >= 2) {
    base = allocateLevelImage(pool_, grey.rows, grey.cols, kImagePool);
    blurLevelImage(grey, *base, 2, pool_, scratch_, passThreads());
  } else {
    base = doubleLevelImage(grey, pool_, kImagePool);
    blurLevelImage(*base, 2, pool_, scratch_, passThreads());
  }

  Level levels[kMaxLevels];
  int levelCount = 0;
  for (int i = 0; base->rows > kMinLevelSide && base->cols > kMinLevelSide && i < kMaxLevels; ++i) {
    LevelImage* blurred = allocateLevelImage(pool_, base->rows, base->cols, kImagePool);
    blurLevelImage(*base, *blurred, 1, pool_, scratch_, passThreads());
    if (i >= firstStored) {
      subtractLevelImage(*base, *blurred);
      levels[i].difference = base;
      // Gradients are read only where extrema are sought: not in the first
      // stored level nor in the last (each only a neighbour there). The
      // first is the largest level, a third of the pyramid's samples.
      if (i > firstStored && hasLevelAfter(base->rows, base->cols, i)) {
        levels[i].magnitude = allocateLevelImage(pool_, base->rows, base->cols, kImagePool);
        levels[i].angle = allocateLevelImage(pool_, base->rows, base->cols, kImagePool);
        computeGradients(*blurred, *levels[i].magnitude, *levels[i].angle, passThreads());
      }
    }
    base = reduceLevelImage(*blurred, pool_, kImagePool);
    levelCount = i + 1;
  }

  Keypoint* head = nullptr;
  for (int a = firstStored + 1; a <= levelCount - 2; ++a) {
    const LevelImage& d = *levels[a].difference;
    float levelFactor = levelPower(a);
    if (startMode < 2) levelFactor /= 2;
    const int firstRow = kBorder, endRow = d.rows - 12;
    if (endRow <= firstRow) continue;
    const int threads = passThreads();
    const LevelImage& magnitude = *levels[a].magnitude;
    const LevelImage& angle = *levels[a].angle;
    if (threads == 1) {
      forEachFeatureOfRows(levels, a, firstRow, endRow, levelFactor, [&](const LevelPoint& point) {
        head = assignOrientations(pool_, magnitude, angle, point, head);
      });
      continue;
    }
    // Runs of rows are searched and described on idle workers; the
    // keypoints are made here, in row order, so the list and the pool come
    // out as from the plain loop above.
    constexpr int kRowsPerRun = 16;
    const int runs = (endRow - firstRow + kRowsPerRun - 1) / kRowsPerRun;
    std::vector<DescribedPoints> found(static_cast<size_t>(runs));
    runOrdered(
        runs, std::min(threads, runs), 2 * threads,
        [&](int run, int) {
          DescribedPoints& own = found[static_cast<size_t>(run)];
          const int r0 = firstRow + run * kRowsPerRun;
          forEachFeatureOfRows(levels, a, r0, std::min(endRow, r0 + kRowsPerRun), levelFactor,
                               [&](const LevelPoint& point) { own.add(magnitude, angle, point); });
        },
        [&](int run) {
          DescribedPoints& own = found[static_cast<size_t>(run)];
          head = own.prependTo(pool_, head);
          own = DescribedPoints();
        });
  }
  return head;
}

namespace {

// The largest chunk a request of bytes can open.
uint64_t chunkBound(uint64_t bytes) {
  bytes = (bytes + FeaturePool::kAlignment - 1) / FeaturePool::kAlignment * FeaturePool::kAlignment;
  return std::max<uint64_t>(bytes + FeaturePool::kHeaderBytes, FeaturePool::kMinChunkBytes);
}

// allocateLevelImage's three requests.
uint64_t levelImageBound(int rows, int cols) {
  const uint64_t r = static_cast<uint64_t>(std::max(rows, 0));
  const uint64_t c = static_cast<uint64_t>(std::max(cols, 0));
  return chunkBound(sizeof(LevelImage)) + chunkBound(r * sizeof(float*)) + chunkBound(r * c * sizeof(float));
}

}  // namespace

size_t detectionPoolBound(int rows, int cols, int startMode) {
  if (startMode < 0) startMode = 0;
  const int firstStored = startMode < 2 ? startMode : startMode - 2;
  uint64_t bytes = levelImageBound(rows, cols);  // the grey image
  int baseRows = rows, baseCols = cols;
  if (startMode < 2) {
    baseRows = std::max(0, 2 * rows - 2);
    baseCols = std::max(0, 2 * cols - 2);
  }
  bytes += levelImageBound(baseRows, baseCols);
  // The blur scratch grows at least twofold each time it grows, so all it
  // ever took is under twice its last size, which is under twice the most
  // the largest image (the first) needs; a chunk header and the smallest
  // chunk for each of at most 64 growths.
  const uint64_t needed =
      static_cast<uint64_t>(std::max(baseRows, (baseCols + kBlurColumns - 1) / kBlurColumns)) + 2 * 4;
  bytes += 4 * needed * kBlurColumns * sizeof(float) + 64 * FeaturePool::kMinChunkBytes;
  for (int i = 0; baseRows > kMinLevelSide && baseCols > kMinLevelSide && i < kMaxLevels; ++i) {
    bytes += levelImageBound(baseRows, baseCols);  // blurred
    if (i > firstStored && hasLevelAfter(baseRows, baseCols, i))
      bytes += 2 * levelImageBound(baseRows, baseCols);  // magnitude, angle
    baseRows = 2 * baseRows / 3;
    baseCols = 2 * baseCols / 3;
    bytes += levelImageBound(baseRows, baseCols);  // the next base
  }
  return static_cast<size_t>(std::min<uint64_t>(bytes, SIZE_MAX));
}

Keypoint* detectFeatures(const LevelImage& grey, int startMode, FeaturePool& pool) {
  FeatureDetector detector(pool);
  return detector.detect(grey, startMode);
}

int countKeypoints(const Keypoint* head) {
  int count = 0;
  for (; head; head = head->next) ++count;
  return count;
}

}  // namespace sw
