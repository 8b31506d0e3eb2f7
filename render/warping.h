// Image warping: where each photograph lands on the panorama sphere, which
// source image is sampled for a block and at what resolution, and how a
// panorama position maps back to source pixels.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "camera/camera.h"
#include "camera/image_set.h"
#include "image/image.h"
#include "numerics/matrix.h"
#include "render/footprint.h"
#include "render/render_options.h"

namespace sw {

// World direction of longitude theta and latitude phi:
// (-sin phi, sin theta cos phi, cos theta cos phi).
Matrix rayFromAngles(float theta, float phi);
// Longitude theta = sign(y) acos(z / sqrt(y^2 + z^2)) and latitude
// phi = -sign(x) acos(sqrt(y^2 + z^2)) of a unit direction, sign(0) = +1, so
// a direction with y = 0 behind the viewer (z < 0) has theta = +pi. A
// direction on the polar axis (y = z = 0) gets theta = 0.
void anglesOfDirection(float x, float y, float z, float& theta, float& phi);
// pixelTransform x focalMatrix(f) x R: world direction to source pixel
// (row, col) after dehomogenising.
Matrix projectionMatrix(const Camera& camera);
// One or two pieces (two across the +-pi seam, one full-width piece around a
// pole) and the four axis spans, for a photograph of rows x cols pixels.
void computeFootprint(ImageFootprint& footprint, const Camera& camera, int rows, int cols);
// Source pixels per output pixel of a rows x cols picture of the
// footprint's photograph.
float sourceRatio(const ImageFootprint& footprint, int rows, int cols);

// Whether a source of image k starts from its kept feature image (fine
// enough for the footprint, or the photograph's own scale), with the kept
// image's level and size; false when the photograph must be read.
bool keptSource(int k, const ImageFootprint& footprint, const ImageSet& images, int* level,
                ImageSize* size = nullptr);

// How a source picture of rows x cols, ratio times finer than the output
// needs, is reduced: with bilinear resampling halved (then blurred), with
// a kernel reduced by area to the kernel's reach. The prepared size is
// rows x cols after it.
struct SourceReduction {
  int halvings = 0;
  // Area reduction factor; 0 for none.
  float kernelScale = 0.0f;
  // Source pixels per output pixel left for the kernel (1 for bilinear).
  float spacing = 1.0f;
  int rows = 0;
  int cols = 0;
};
SourceReduction planReduction(int rows, int cols, float ratio, const RenderOptions& options);

// The source image of image k for one block, reduced to about the needed
// resolution, with cameraCopy's pixel transform re-based to it. Reads the
// photograph when the kept feature image is too small or missing: from
// the copy the feature stage kept as decoded if there is one (the same
// samples), from its file otherwise. With
// bilinear resampling the source is halved and blurred; otherwise it is
// reduced by area only as far as the interpolation kernel needs help.
// Returns the source pixels per output pixel left for the kernel (1 for
// bilinear resampling).
//
// With a window (see blockReadWindow) only that part of the photograph is
// read and prepared; its samples are those of the whole source there.
//
// Given borrowed, a source that would be the kept feature image unchanged
// is not copied: *borrowed points to it and source stays empty. Otherwise
// *borrowed is null. Given borrowedBytes too, such a source kept as bytes
// (the kept feature image, or the photograph kept as decoded) is not
// unpacked either: *borrowedBytes points to the bytes (to be read through
// WindowedImage) and source stays empty; otherwise it is null.
float prepareSourceImage(Image& source, Camera& cameraCopy, int k, const ImageFootprint& footprint,
                        const ImageSet& images, const RenderOptions& options, const PixelWindow* window = nullptr,
                        const Image** borrowed = nullptr, const ByteImage** borrowedBytes = nullptr);

// Bytes that preparing image k's whole source holds at once when it is its
// photograph at the photograph's own scale (neither halved, nor reduced by
// area, nor the kept feature image): the decoded photograph, and as much
// again while it is blurred. Such a source can be read by windows instead.
// 0 for any other source, and for a photograph kept as decoded that is read
// where it is.
int64_t ownScaleSourceBytes(int k, const ImageFootprint& footprint, const ImageSet& images,
                            const RenderOptions& options);

// At most the bytes that preparing image k's source holds at once, window
// or whole: twice the first picture it holds (the kept feature image, or
// the photograph as decoded, halved while decoding where it is halved),
// since every later step makes a picture no larger than its input while
// the input is still held.
int64_t sourcePreparationBytes(int k, const ImageFootprint& footprint, const ImageSet& images,
                               const RenderOptions& options);

// The part of image k's photograph (in its upright pixels) that the block
// footprint's pieces sample, widened by the reach of the interpolation and
// of the blur, so that the samples read through a window of it are those
// of the whole source. Empty when the block sees nothing of the photograph.
PixelWindow blockReadWindow(int k, const ImageFootprint& blockFootprint, const ImageSet& images,
                            const RenderOptions& options, float thetaStep, float phiStep);

// The source pixel nearest to a projected (row, col), halves rounded up
// (2.5 -> 3, -0.5 -> 0); false when it lies outside the image. The test is
// made on the float values, so positions far outside or not a number (a
// direction behind the camera) never reach an integer conversion.
inline bool nearestPixel(const WindowedImage& source, float row, float col, int& r, int& c) {
  // floor(x + 0.5) lies in [0, n) exactly when x + 0.5 does, and for those
  // values the integer conversion is the floor; this avoids a library call
  // per pixel.
  const float rs = row + 0.5f;
  const float cs = col + 0.5f;
  if (!(rs >= 0.0f && rs < static_cast<float>(source.rows) && cs >= 0.0f && cs < static_cast<float>(source.cols)))
    return false;
  r = static_cast<int>(rs);
  c = static_cast<int>(cs);
  return true;
}

// Source pixel (r, c) as the picture has it: the stored samples, or with
// the window's gains applied, written into scratch (room for channels).
inline const float* sourcePixel(const WindowedImage& source, int r, int c, float* scratch) {
  const float* p = source.pixelFloats(r, c, scratch);
  if (!source.gains) return p;
  for (int ch = 0; ch < source.channels; ++ch) scratch[ch] = p[ch] * source.gains[ch];
  return scratch;
}

// Source sampling at a projected (row, col); false when no sample exists.
bool sampleNearest(const WindowedImage& source, float row, float col, float* out);
bool sampleBilinear(const WindowedImage& source, float row, float col, float* out);

// The source positions (row, col) of one row of a piece, at latitude
// sin = -x, cos = cosPhi, through the column-major 3 x 3 projection p.
void projectPieceRow(const float* p, float x, float cosPhi, const float* sinTheta, const float* cosTheta, int cols,
                     float* rowAt, float* colAt);

// The piece walk shared by all blenders: calls visit(i, j, row, col) for
// every block pixel (i, j) of the piece with the projected source position.
// Angles are accumulated in single precision from the piece's phiMax and
// thetaMin, so every blender visits exactly the same positions.
//
// Every row walks the same longitudes, so their sines and cosines are taken
// once per piece (into a buffer kept by the thread, so a walk allocates
// nothing once the buffer is large enough); the values are the ones a
// per-pixel evaluation gives, and the projection is unchanged.
//
// walkPieceRows visits the block rows firstRow .. endRow - 1 of the piece
// only, at the same positions: the latitude of its first row is still
// accumulated row by row from phiMax, so row ranges walked on several
// threads together visit what one walk does.
//
// walkPieceRowPositions is the same walk a row at a time: it calls
// visitRow(i, rowAt, colAt) for every block row i of the range, with the
// source positions of the piece's columns in two arrays (valid during the
// call), for samplers that work through a row at once.
template <typename VisitRow>
void walkPieceRowPositions(const FootprintPiece& piece, const Matrix& projection, float thetaStep, float phiStep,
                           int firstRow, int endRow, VisitRow&& visitRow) {
  const int cols = piece.lastCol - piece.firstCol + 1;
  if (cols <= 0) return;
  firstRow = std::max(firstRow, piece.firstRow);
  endRow = std::min(endRow, piece.lastRow + 1);
  if (endRow <= firstRow) return;
  thread_local std::vector<float> table;
  if (table.size() < 4 * static_cast<size_t>(cols)) table.resize(4 * static_cast<size_t>(cols));
  float* sinTheta = table.data();
  float* cosTheta = table.data() + cols;
  float* rowAt = table.data() + 2 * static_cast<size_t>(cols);
  float* colAt = table.data() + 3 * static_cast<size_t>(cols);
  float theta = piece.thetaMin;
  for (int j = 0; j < cols; ++j, theta += thetaStep) {
    sinTheta[j] = std::sin(theta);
    cosTheta[j] = std::cos(theta);
  }
  float phi = piece.phiMax;
  for (int i = piece.firstRow; i < firstRow; ++i) phi += phiStep;
  for (int i = firstRow; i < endRow; ++i, phi += phiStep) {
    projectPieceRow(projection.data(), -std::sin(phi), std::cos(phi), sinTheta, cosTheta, cols, rowAt, colAt);
    visitRow(i, static_cast<const float*>(rowAt), static_cast<const float*>(colAt));
  }
}

template <typename Visit>
void walkPieceRows(const FootprintPiece& piece, const Matrix& projection, float thetaStep, float phiStep,
                   int firstRow, int endRow, Visit&& visit) {
  const int firstCol = piece.firstCol;
  walkPieceRowPositions(piece, projection, thetaStep, phiStep, firstRow, endRow,
                        [&](int i, const float* rowAt, const float* colAt) {
                          const int cols = piece.lastCol - piece.firstCol + 1;
                          for (int j = 0; j < cols; ++j) visit(i, firstCol + j, rowAt[j], colAt[j]);
                        });
}

template <typename Visit>
void walkPiece(const FootprintPiece& piece, const Matrix& projection, float thetaStep, float phiStep,
               Visit&& visit) {
  walkPieceRows(piece, projection, thetaStep, phiStep, piece.firstRow, piece.lastRow + 1, visit);
}

}  // namespace sw
