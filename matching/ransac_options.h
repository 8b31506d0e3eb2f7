// Settings of pairwise RANSAC verification.
#pragma once

#include <string>

namespace sw {

struct RansacOptions {
  // Smallest distance in pixels between the two sampled points, in each
  // image, for a non-degenerate sample.
  float minSampleDistance = 1.0f;
  // Inlier distance in pixels, applied in both directions.
  float inlierDistance = 10.0f;
  // A pair is accepted when nInliers > trunc(ransacAlpha + ransacBeta x nOverlap).
  float ransacAlpha = 10.0f;
  // Derive ransacAlpha from the number of features, clamped to
  // [autoAlphaMin, autoAlphaMax].
  bool autoAlpha = false;
  float autoAlphaMax = 30.0f;
  float autoAlphaMin = 10.0f;
  float ransacBeta = 0.2f;
  // How many candidate images are verified per image.
  int candidatesPerImage = 5;
  int ransacMaxIterations = 500;
  // Largest scale factor a hypothesis may have (its inverse the smallest).
  float maxScaleChange = 32.0f;
  // A pair the similarity test rejects is tested again as two views of a
  // camera turning about its centre (a homography), accepted when
  // nInliers > trunc(turnAlpha + turnBeta x nOverlap) under that map. The
  // floor is higher than the similarity's: a four-point map fits more chance
  // agreement. Chosen by measurement on true and unrelated pairs (README).
  bool turnCheck = true;
  float turnAlpha = 20.0f;
  float turnBeta = 0.1f;
  // Keep the candidates of the pairs verification does not accept, so that
  // registration can test again the pairs its cameras show overlapping and
  // bring in an image two rejected pairs agree on (camera/loop_closure.h):
  // a ring whose low-texture pairs were rejected then closes.
  bool loopCheck = true;

  // "" when every field can be used by the verification, otherwise one
  // message naming the first field at fault and its value.
  std::string Check() const;
};

}  // namespace sw
