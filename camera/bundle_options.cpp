/*
 * Checks a BundleOptions field by field and reports the first setting found outside its permitted
 * range. The limits stand together in one list of rules, and the order of that list settles which
 * message is given when several fields are wrong.
 */
#include "camera/bundle_options.h"

#include "numerics/option_check.h"

namespace sw {

std::string BundleOptions::Check() const {
  constexpr int kMostIterations = 100000;
  constexpr float kLargest = 1e6f;
  // The enum rules take the number of enumerators, 3 for RobustKind (0 to 2) and 2 for
  // ThresholdMode (0 and 1), so a new enumerator needs its count raised here. The bool fields and
  // threads have no rule; 1 or less threads just means measuring one by one.
  return firstFailure({
      betweenRule("Bundle iterations", maxIterations, 0, kMostIterations),
      betweenRule("LM tries", maxLmTries, 1, kMostIterations),
      aboveRule("Initial lambda", initialLambda, 0.0f, 1e30f),
      aboveRule("Lambda factor", lambdaFactor, 1.0f, kLargest),
      betweenRule("Convergence error", convergenceError, 0.0f, kLargest),
      betweenRule("Min error decrease", minErrorDecrease, 0.0f, kLargest),
      betweenRule("Relative error decrease", relativeErrorDecrease, 0.0f, 1.0f),
      aboveRule("Initial focal length", initialFocal, 0.0f, 1e7f),
      aboveRule("Focal sigma factor", focalSigmaFactor, 0.0f, kLargest),
      aboveRule("Rotation sigma", rotationSigma, 0.0f, kLargest),
      enumRule("Robust kind", robustKind, 3),
      aboveRule("Robust threshold", robustThreshold, 0.0f, kLargest),
      enumRule("Robust threshold mode", robustThresholdMode, 2),
      enumRule("Final robust kind", finalRobustKind, 3),
      aboveRule("Final robust threshold", finalRobustThreshold, 0.0f, kLargest),
      enumRule("Final robust threshold mode", finalRobustThresholdMode, 2),
      betweenRule("Converged error decrease", convergedErrorDecrease, 0.0f, 1.0f),
      betweenRule("Converged iterations", convergedIterations, 0, kMostIterations),
      aboveRule("Outlier factor", outlierFactor, 0.0f, kLargest),
      betweenRule("Outlier floor", outlierFloor, 0.0f, kLargest),
      betweenRule("Refine finer levels", refineFinerLevels, 0, 30),
      aboveRule("Refined robust threshold", refinedRobustThreshold, 0.0f, kLargest),
      aboveRule("Refine memory", refineMemory, 0u, 4294967295u),
  });
}

}  // namespace sw
