#include "render/content_crop.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "camera/camera.h"
#include "render/blocks.h"
#include "render/resampling.h"
#include "render/tent_weight.h"
#include "render/warping.h"

namespace sw {

LargestRectangle::LargestRectangle(int cols) : cols_(std::max(0, cols)), heights_(cols_, 0) {
  stack_.reserve(cols_ + 1);
}

void LargestRectangle::addRow(const uint8_t* row) {
  for (int c = 0; c < cols_; ++c) heights_[c] = row[c] ? heights_[c] + 1 : 0;
  // Every bar is popped by the first lower bar to its right (or the end);
  // the bar below it on the stack is the first lower one to its left, so
  // the rectangle of its height spans the columns between the two.
  stack_.clear();
  for (int c = 0; c <= cols_; ++c) {
    const int h = c < cols_ ? heights_[c] : 0;
    while (!stack_.empty() && heights_[stack_.back()] >= h) {
      const int height = heights_[stack_.back()];
      stack_.pop_back();
      const int left = stack_.empty() ? 0 : stack_.back() + 1;
      const PixelRect candidate{rowsSeen_ - height + 1, left, height, c - left};
      if (candidate.area() > best_.area()) best_ = candidate;
    }
    stack_.push_back(c);
  }
  ++rowsSeen_;
}

PixelRect largestFilledRectangle(const std::vector<uint8_t>& mask, int rows, int cols) {
  LargestRectangle search(cols);
  for (int r = 0; r < rows; ++r) search.addRow(mask.data() + static_cast<size_t>(r) * cols);
  return search.best();
}

namespace {

// The size and projection of the source image the renderer prepares for
// photograph k (prepareSourceImage): the kept feature image when it is fine
// enough, else the photograph, halved and re-based while it is more than
// twice as fine as the footprint needs, or, with an interpolation kernel,
// reduced by area to the kernel's reach in one step.
struct SourceFrame {
  int rows = 0;
  int cols = 0;
  Matrix projection;
};

SourceFrame sourceFrame(int k, const ImageFootprint& footprint, const ImageSet& images,
                        const RenderOptions& options) {
  Camera camera = images.cameras[k];
  int level = 0;
  int rows = images.imageSizes[k].rows, cols = images.imageSizes[k].cols;
  if (ImageSize kept; keptSource(k, footprint, images, &level, &kept)) {
    rows = kept.rows;
    cols = kept.cols;
    camera.pixelTransform = multiply(levelTransform(-level), camera.pixelTransform);
  }
  const float ratio = sourceRatio(footprint, rows, cols);
  const SourceReduction plan = planReduction(rows, cols, ratio, options);
  if (plan.kernelScale > 0.0f)
    camera.pixelTransform = multiply(scaleTransform(plan.kernelScale), camera.pixelTransform);
  if (options.resample == ResampleMethod::Bilinear && ratio > 1.0f)
    camera.pixelTransform = multiply(levelTransform(-plan.halvings), camera.pixelTransform);
  SourceFrame frame;
  frame.rows = plan.rows;
  frame.cols = plan.cols;
  frame.projection = projectionMatrix(camera);
  return frame;
}

// The blender's test of whether a projected position gives a sample.
bool holdsPicture(BlendMode mode, const SourceFrame& frame, float row, float col) {
  if (mode == BlendMode::MultiBand)
    return row >= 0.0f && row < static_cast<float>(frame.rows - 1) && col >= 0.0f &&
           col < static_cast<float>(frame.cols - 1);
  const float rs = row + 0.5f;
  const float cs = col + 0.5f;
  if (!(rs >= 0.0f && rs < static_cast<float>(frame.rows) && cs >= 0.0f && cs < static_cast<float>(frame.cols)))
    return false;
  // The linear blender weighs the outermost source rows and columns by 0.
  if (mode == BlendMode::Linear)
    return tentWeight(static_cast<int>(rs), static_cast<int>(cs), frame.rows, frame.cols) > 0.0f;
  return true;
}

// One piece as the blocks walk it: widened by the block margin, its angles
// reached by adding the step once per pixel from the first pixel inside the
// output less the margin (blocks.cpp, walkStart), so that every position is
// the renderer's to the last bit.
struct PieceWalk {
  const SourceFrame* frame = nullptr;
  int firstRow = 0, lastRow = -1;  // output rows reached, clipped to the grid
  int nextRow = 0;                 // the row phi belongs to
  float phi = 0.0f;
  int firstCol = 0, lastCol = -1;  // output columns reached, clipped
  std::vector<float> sinTheta, cosTheta;  // per column from firstCol
};

PieceWalk startWalk(const FootprintPiece& piece, const SourceFrame& frame, int margin, int H, int W,
                    float thetaStep, float phiStep) {
  PieceWalk walk;
  walk.frame = &frame;
  const float m = static_cast<float>(margin);
  const int rowFirst = piece.firstRow - margin, rowLast = piece.lastRow + margin;
  const int colFirst = piece.firstCol - margin, colLast = piece.lastCol + margin;
  const int rowOrigin = std::max(rowFirst, -margin);
  const int colOrigin = std::max(colFirst, -margin);
  walk.firstRow = std::max(rowOrigin, 0);
  walk.lastRow = std::min(rowLast, H - 1);
  walk.firstCol = std::max(colOrigin, 0);
  walk.lastCol = std::min(colLast, W - 1);
  if (walk.firstRow > walk.lastRow || walk.firstCol > walk.lastCol) {
    walk.lastRow = walk.firstRow - 1;
    return walk;
  }
  walk.phi = (piece.phiMax - m * phiStep) + static_cast<float>(rowOrigin - rowFirst) * phiStep;
  walk.nextRow = rowOrigin;
  float theta = (piece.thetaMin - m * thetaStep) + static_cast<float>(colOrigin - colFirst) * thetaStep;
  for (int c = colOrigin; c < walk.firstCol; ++c) theta += thetaStep;
  const int cols = walk.lastCol - walk.firstCol + 1;
  walk.sinTheta.resize(cols);
  walk.cosTheta.resize(cols);
  for (int j = 0; j < cols; ++j, theta += thetaStep) {
    walk.sinTheta[j] = std::sin(theta);
    walk.cosTheta[j] = std::cos(theta);
  }
  return walk;
}

// Marks the pixels of output row i that the piece gives a sample, with the
// arithmetic of walkPiece.
void markRow(PieceWalk& walk, int i, float phiStep, BlendMode mode, std::vector<uint8_t>& coverage) {
  if (i < walk.firstRow || i > walk.lastRow) return;
  while (walk.nextRow < i) {
    walk.phi += phiStep;
    ++walk.nextRow;
  }
  const float* p = walk.frame->projection.data();
  const float x = -std::sin(walk.phi);
  const float cosPhi = std::cos(walk.phi);
  const float ux = p[0] * x, vx = p[1] * x, wx = p[2] * x;
  const int cols = walk.lastCol - walk.firstCol + 1;
  for (int j = 0; j < cols; ++j) {
    uint8_t& pixel = coverage[walk.firstCol + j];
    if (pixel) continue;
    const float y = walk.sinTheta[j] * cosPhi;
    const float z = walk.cosTheta[j] * cosPhi;
    const float u = ux + p[3] * y + p[6] * z;
    const float v = vx + p[4] * y + p[7] * z;
    const float w = wx + p[5] * y + p[8] * z;
    if (holdsPicture(mode, *walk.frame, u / w, v / w)) pixel = 1;
  }
}

std::string describeGrid(const RenderGrid& grid) {
  std::ostringstream s;
  s << grid.size.width << " x " << grid.size.height;
  return s.str();
}

}  // namespace

void forEachCoverageRow(const ImageSet& images, const std::vector<ImageFootprint>& footprints, const RenderGrid& grid,
                        const RenderOptions& options,
                        const std::function<void(int row, const std::vector<uint8_t>& coverage)>& row) {
  const PanoramaExtent& e = grid.extent;
  const int W = grid.size.width, H = grid.size.height;
  const float thetaStep = (e.thetaMax - e.thetaMin) / static_cast<float>(W - 1);
  const float phiStep = (e.phiMin - e.phiMax) / static_cast<float>(H - 1);
  const int margin = blockMargin(options);

  std::vector<SourceFrame> frames;
  frames.reserve(footprints.size());
  std::vector<ImageFootprint> snapped = footprints;
  for (size_t i = 0; i < snapped.size(); ++i) {
    snapFootprint(snapped[i], e.thetaMax, e.thetaMin, e.phiMax, e.phiMin, H, W, thetaStep, phiStep);
    frames.push_back(sourceFrame(images.panoramaImages[i], snapped[i], images, options));
  }
  std::vector<PieceWalk> walks;
  for (size_t i = 0; i < snapped.size(); ++i)
    for (const FootprintPiece& piece : snapped[i].pieces)
      walks.push_back(startWalk(piece, frames[i], margin, H, W, thetaStep, phiStep));

  std::vector<uint8_t> coverage(W);
  for (int i = 0; i < H; ++i) {
    std::fill(coverage.begin(), coverage.end(), uint8_t{0});
    for (PieceWalk& walk : walks) markRow(walk, i, phiStep, options.blendMode, coverage);
    row(i, coverage);
  }
}

RenderGrid cropToContent(const ImageSet& images, const std::vector<ImageFootprint>& footprints,
                         const RenderGrid& grid, const RenderOptions& options) {
  RenderGrid current = grid;
  // The first cut is nearly always the last: a second is made only when
  // the cut grid's rounded steps moved a rim pixel off the picture.
  for (int attempt = 0; attempt < 8; ++attempt) {
    LargestRectangle search(current.size.width);
    bool full = true;
    forEachCoverageRow(images, footprints, current, options, [&](int, const std::vector<uint8_t>& coverage) {
      full = full && std::all_of(coverage.begin(), coverage.end(), [](uint8_t v) { return v != 0; });
      search.addRow(coverage.data());
    });
    if (full) return current;
    const PixelRect r = search.best();
    if (r.rows < 2 || r.cols < 2)
      throw std::runtime_error("Crop to content finds no picture of at least 2 x 2 pixels in the " +
                               describeGrid(current) + " panorama; render without --crop-to-content");
    const PanoramaExtent& e = current.extent;
    const float thetaStep = (e.thetaMax - e.thetaMin) / static_cast<float>(current.size.width - 1);
    const float phiStep = (e.phiMin - e.phiMax) / static_cast<float>(current.size.height - 1);
    RenderGrid cut;
    cut.extent.thetaMin = e.thetaMin + static_cast<float>(r.left) * thetaStep;
    cut.extent.thetaMax = e.thetaMin + static_cast<float>(r.left + r.cols - 1) * thetaStep;
    cut.extent.phiMax = e.phiMax + static_cast<float>(r.top) * phiStep;
    cut.extent.phiMin = e.phiMax + static_cast<float>(r.top + r.rows - 1) * phiStep;
    cut.size = {r.cols, r.rows};
    current = cut;
  }
  throw std::runtime_error("Crop to content does not settle on the " + describeGrid(current) +
                           " panorama; render without --crop-to-content");
}

}  // namespace sw
