// Every tunable value of a stitch job, with its built-in default. Nothing is
// read from or saved to a file: each program start begins with these.
#pragma once

#include <cstdint>
#include <string>

#include "camera/bundle_options.h"
#include "features/feature_options.h"
#include "matching/ransac_options.h"
#include "render/render_options.h"

namespace sw {

struct StitchOptions {
  FeatureOptions featureOptions;
  RansacOptions ransacOptions;
  BundleOptions bundleOptions;
  RenderOptions renderOptions;
  // Memory the whole run may use, in bytes (shown as 0.25 GB). Unsigned so
  // that 2.0 GB = 2147483648 fits.
  uint32_t maxMemory = 268435456;
  // Worker threads of the stages that run items side by side; 0 for every
  // core the system reports. The output does not depend on it.
  int threads = 0;
  // Share of maxMemory given to the feature stage.
  float siftMemoryShare = 0.25f;
  // Description-file variant with one projection matrix per image; it cannot
  // be read back.
  bool writeProjectionMatrices = false;
  // Every panorama among the photographs is stitched, largest first, one
  // after the other, instead of the largest alone.
  bool allPanoramas = false;

  // "" when a job may run with these options, otherwise one message naming
  // the first option at fault and its value, as the front ends show it.
  // Both front ends refuse what it refuses, and runStitchJob runs nothing
  // with options it refuses.
  std::string Check() const;
};

}  // namespace sw
