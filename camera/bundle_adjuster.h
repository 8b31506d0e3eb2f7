// Bundle adjustment: Levenberg-Marquardt refinement of the rotations and
// focal lengths of a list of cameras so that the verified correspondences
// between their images agree under the shared-centre camera model.
//
// All coordinates and errors are in centred feature-image pixels. Each
// camera has four parameters (a rotation increment about its x, y and z
// axes and the focal length); the first camera of the list keeps its
// rotation, which fixes the otherwise free common turn of all cameras.
#pragma once

#include <ostream>
#include <vector>

#include "camera/bundle_options.h"
#include "camera/camera.h"
#include "features/match_table.h"
#include "numerics/matrix.h"

namespace sw {

// Residual columns after the robust cost, and the weight (both rows equal)
// by which each column's derivatives are multiplied.
struct RobustResiduals {
  Matrix residuals;  // 2 x m
  Matrix weights;    // 2 x m
};

// Per column (d, e) of residuals with length h: shorter than sigma (or of
// length 0) unchanged with weight 1; otherwise Huber scales it to length
// sqrt(2 sigma h - sigma^2) with weight sigma / that length, and the cut-off
// zeroes it with weight 0.
RobustResiduals robustResiduals(const Matrix& residuals, float sigma, RobustKind kind);

// Plain and robust RMS error of the cameras of list over every ordered pair
// of the list with correspondences: sqrt(sum of squared residual components
// / number of correspondences).
struct BundleError {
  float plain = 0.0f;
  float robust = 0.0f;
};
BundleError bundleError(const MatchTable& table, const std::vector<int>& list, const std::vector<Camera>& cameras,
                        RobustKind robustKind, float sigma);

// Why an adjustment stopped.
enum class BundleStop {
  NothingToAdjust,  // the list was empty
  Converged,        // below convergenceError, the error stopped improving
  IterationLimit,   // maxIterations linearisations were made
  DampingLimit,     // one linearisation needed more than maxLmTries tries
};

// What one adjustment did. Errors are RMS pixels under the call's robust
// cost: initialError for the cameras as handed in, finalError for the
// cameras as left (a rejected last try does not count).
struct BundleSummary {
  int linearisations = 0;
  // Damping tries over all linearisations.
  int tries = 0;
  float initialError = 0.0f;
  float finalError = 0.0f;
  BundleStop stop = BundleStop::NothingToAdjust;
};

// One adjuster serves all adjustments of one registration; it keeps no
// state between calls.
class BundleAdjuster {
 public:
  explicit BundleAdjuster(BundleOptions options) : options_(options) {}

  // Adjusts R and f of the cameras listed in list (at least two distinct
  // images, some pair of them with correspondences, valid rotations and
  // positive focal lengths); all other cameras and every pixelTransform
  // stay as they are. Writes "  error = " lines, and the notice
  // "  BundleAdjust: maximum LM iterations reached " when one linearisation
  // needs more than maxLmTries damping tries. With ThresholdMode::Relative
  // sigma is robustThreshold times the current RMS error. A pair whose
  // ImageMatch::precision has a column per correspondence has its residuals
  // weighed by it (errors and thresholds are then in those weighed units).
  // With BundleOptions::sharedFocal the listed cameras are first given the
  // mean of their focal lengths and keep one, both in full-resolution pixels
  // (pixelTransform's scale; 1 where it is empty). Returns what the adjustment
  // did and why it stopped.
  BundleSummary bundleAdjust(const MatchTable& table, std::vector<int> list, std::vector<Camera>& cameras,
                             RobustKind robustKind, float robustThreshold, ThresholdMode thresholdMode,
                             std::ostream& log) const;

  const BundleOptions& options() const { return options_; }

 private:
  BundleOptions options_;
};

}  // namespace sw
