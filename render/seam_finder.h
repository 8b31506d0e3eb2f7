// Seams where the photographs agree: which photograph each part of the
// panorama is taken from, found at reduced scale by minimum cuts over the
// colour differences of every overlapping pair, so that a seam runs through
// places the two photographs show alike and goes around what moved between
// them. The blenders then read each photograph's share from the labels
// instead of taking the photograph that samples a pixel closest to its
// centre.
#pragma once

#include <cstdint>
#include <vector>

#include "camera/image_set.h"
#include "render/exposure_field.h"
#include "render/extent.h"
#include "render/footprint.h"
#include "render/render_options.h"

namespace sw {

// The photograph (panorama position, -1 for none) of every pixel of a
// reduced copy of the output grid.
struct SeamLabels {
  int rows = 0;
  int cols = 0;
  // Reduced pixels per output pixel (at most 1).
  float scale = 1.0f;
  std::vector<int16_t> labels;

  bool empty() const { return labels.empty(); }
  int at(int row, int col) const { return labels[static_cast<size_t>(row) * cols + col]; }
  // The share (0..1) of position p at output pixel (row, col): the labels
  // of the four nearest reduced pixels, interpolated bilinearly.
  float share(int p, int row, int col) const;
};

// One photograph's share of the pixels of one block.
struct BlockShare {
  const SeamLabels* seams = nullptr;
  int position = 0;
  // The output pixel of block pixel (0, 0).
  int blockRow = 0;
  int blockCol = 0;
  float at(int i, int j) const { return seams->share(position, blockRow + i, blockCol + j); }
};

// Reduced pixels the seams are found on, at most: about OpenCV's tenth of a
// megapixel, so that the labels and the reduced photographs stay small
// beside any render's blocks.
inline constexpr int kSeamPixels = 120000;

// Labels for the output grid of width x height pixels over extent: first
// the photograph that samples each reduced pixel closest to its centre,
// then for every overlapping pair in panorama order a minimum cut of the
// pair's share of the overlap, cutting between neighbours at the cost of
// the largest colour differences within the blending's reach of them (plus
// one per cut, so that among equal seams the shortest wins). Photographs are read at the reduced scale (gain-corrected
// when gains are given, corrected by their exposure fields instead when
// those are given). The result depends on nothing but its inputs.
SeamLabels findSeams(const ImageSet& images, const std::vector<ImageFootprint>& footprints,
                     const PanoramaExtent& extent, int width, int height, const RenderOptions& options,
                     const ChannelGains& gains, const ExposureFields* exposure = nullptr);

}  // namespace sw
