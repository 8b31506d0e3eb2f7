/*
 * Drops the correspondences that the cameras explain badly, in two passes over the given pairs.
 * The first pools the residuals of every pair and derives one common limit from their median, so
 * nothing may be removed before it ends. The second measures each pair again, moves the surviving
 * columns forward and shrinks points, precision and count together.
 */
#include "camera/outlier_removal.h"

#include <algorithm>
#include <cmath>

#include "numerics/double_matrix3.h"

namespace sw {

namespace {

// A point that the homography cannot map counts as infinitely far off, so it ranks last for the
// median and fails a finite limit.
double residual(const DoubleMatrix3& p, const ImageMatch& match, int k) {
  double row, col;
  if (!mapPoint(p, match.pointsI.at(0, k), match.pointsI.at(1, k), row, col)) return INFINITY;
  return std::hypot(match.pointsJ.at(0, k) - row, match.pointsJ.at(1, k) - col);
}

}  // namespace

int removeOutliers(MatchTable& table, const std::vector<int>& list, const std::vector<Camera>& cameras, float factor,
                   float floor) {
  std::vector<std::pair<int, int>> pairs;
  for (int i : list)
    for (int j : list)
      if (table.counts[i][j] > 0) pairs.emplace_back(i, j);
  return removeOutliers(table, pairs, cameras, factor, floor);
}

int removeOutliers(MatchTable& table, const std::vector<std::pair<int, int>>& pairs,
                   const std::vector<Camera>& cameras, float factor, float floor) {
  requireMatchFrame(table, MatchFrame::Centred, "Outlier removal");
  std::vector<double> all;
  for (const auto& [i, j] : pairs) {
    if (table.counts[i][j] <= 0) continue;
    const DoubleMatrix3 p = pairHomography(cameras[i], cameras[j]);
    for (int k = 0; k < table.counts[i][j]; ++k) all.push_back(residual(p, table.matches[i][j], k));
  }
  if (all.empty()) return 0;
  // With an even count this is the upper middle value. A median of 2.3548 pixels gives a spread of
  // 2, and a factor of 3 then a limit of 6 pixels, unless floor is larger.
  std::nth_element(all.begin(), all.begin() + all.size() / 2, all.end());
  const double spread = all[all.size() / 2] / 1.1774;
  const double limit = std::max(static_cast<double>(floor), factor * spread);

  int removed = 0;
  for (const auto& [i, j] : pairs) {
    const int m = table.counts[i][j];
    if (m <= 0) continue;
    ImageMatch& match = table.matches[i][j];
    const DoubleMatrix3 p = pairHomography(cameras[i], cameras[j]);
    int kept = 0;
    for (int k = 0; k < m; ++k) {
      // The negated comparison also drops a residual that is not a number.
      if (!(residual(p, match, k) <= limit)) continue;
      for (int r = 0; r < 2; ++r) {
        // kept never exceeds k, so no column is overwritten before it is read.
        match.pointsI.at(r, kept) = match.pointsI.at(r, k);
        match.pointsJ.at(r, kept) = match.pointsJ.at(r, k);
      }
      if (match.precision.cols() == m)
        for (int r = 0; r < 3; ++r) match.precision.at(r, kept) = match.precision.at(r, k);
      ++kept;
    }
    removed += m - kept;
    if (kept == m) continue;
    // Only the first count columns are ever read; shrink the matrices so
    // that their width keeps matching the count.
    Matrix pi(2, kept), pj(2, kept);
    for (int r = 0; r < 2; ++r)
      for (int k = 0; k < kept; ++k) {
        pi.at(r, k) = match.pointsI.at(r, k);
        pj.at(r, k) = match.pointsJ.at(r, k);
      }
    match.pointsI = pi;
    match.pointsJ = pj;
    if (match.precision.cols() == m) {
      Matrix w(3, kept);
      for (int r = 0; r < 3; ++r)
        for (int k = 0; k < kept; ++k) w.at(r, k) = match.precision.at(r, k);
      match.precision = w;
    }
    table.counts[i][j] = kept;
  }
  return removed;
}

}  // namespace sw
