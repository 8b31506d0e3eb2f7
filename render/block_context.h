// What a block blender needs besides the block and its footprints.
#pragma once

#include <ostream>

#include "camera/image_set.h"
#include "render/exposure_field.h"
#include "progress/progress_reporter.h"
#include "render/footprint.h"
#include "render/render_options.h"
#include "render/seam_finder.h"
#include "render/source_cache.h"

namespace sw {

struct BlockContext {
  const ImageSet& images;
  const RenderOptions& options;
  ProgressReporter& progress;
  std::ostream& log;
  // Radians per output column and per output row (negative).
  float thetaStep = 0.0f;
  float phiStep = 0.0f;
  // Per image index, or empty when gain compensation is off.
  const ChannelGains& gains;
  // Sources kept between the blocks of one render; null prepares every
  // source for every block.
  SourceCache* sources = nullptr;
  // The photographs' shares of the panorama, or null for the closest
  // centre; with them the output pixel of the block's first pixel (its
  // margin included).
  const SeamLabels* seams = nullptr;
  int blockRow = 0;
  int blockCol = 0;
  // Per image index, or null when exposure is not smoothed; takes the
  // place of gains.
  const ExposureFields* exposure = nullptr;
  // Photographs read by windows so far (see RenderSummary::sourceWindows).
  int sourceWindows = 0;
};

}  // namespace sw
