/*
 * Tests the numeric options against their ranges and yields the message of the first rule broken,
 * in listed order, so one fault can hide later ones.
 */
#include "matching/ransac_options.h"

#include "numerics/option_check.h"

namespace sw {

std::string RansacOptions::Check() const {
  // The acceptance floors are truncated to int: beyond these they would
  // overflow, and no pair has that many inliers anyway.
  constexpr float kLargestFloor = 100000.0f;
  // With alpha and beta both at their limits, 2000000 overlapping points give a floor of
  // 2000100000, still below 2^31.
  constexpr float kLargestShare = 1000.0f;
  std::string autoRange;
  // Equal bounds pass; 40 against 30 gives a message. It is listed after both range rules, so a
  // bound outside its range is reported first.
  if (autoAlphaMin > autoAlphaMax)
    autoRange = optionMessage("Automatic alpha min", autoAlphaMin,
                              "must not exceed Automatic alpha max (" + optionValueText(autoAlphaMax) + ")");
  return firstFailure({
      betweenRule("Min sample distance", minSampleDistance, 0.0f, 100000.0f),
      aboveRule("Inlier distance", inlierDistance, 0.0f, 100000.0f),
      betweenRule("Alpha", ransacAlpha, 0.0f, kLargestFloor),
      betweenRule("Automatic alpha max", autoAlphaMax, 0.0f, kLargestFloor),
      betweenRule("Automatic alpha min", autoAlphaMin, 0.0f, kLargestFloor),
      autoRange,
      betweenRule("Beta", ransacBeta, 0.0f, kLargestShare),
      betweenRule("Candidates per image", candidatesPerImage, 1, 100000),
      betweenRule("Max iterations", ransacMaxIterations, 0, 100000),
      betweenRule("Max scale change", maxScaleChange, 1.0f, 1e6f),
      betweenRule("Turn alpha", turnAlpha, 0.0f, kLargestFloor),
      betweenRule("Turn beta", turnBeta, 0.0f, kLargestShare),
  });
}

}  // namespace sw
