#include "render/warping.h"

#include <algorithm>
#include <cmath>

#include "image/jpeg_io.h"
#include "numerics/constants.h"
#include "render/resampling.h"

namespace sw {

namespace {

struct Angles {
  float theta;
  float phi;
};

Angles anglesOf(float x, float y, float z) {
  Angles a;
  anglesOfDirection(x, y, z, a.theta, a.phi);
  return a;
}

// The shorter way between two longitudes when the direct difference runs the
// long way round the sphere.
float seamSpan(float a, float b) {
  const float span = std::fabs(b - a);
  if (span <= kPi) return span;
  return std::fabs(kTwoPi + std::min(a, b) - std::max(a, b));
}

}  // namespace

// acos is used (rather than asin/atan2) so that the angles round the same
// way everywhere; its argument is kept within [-1, 1] because a normalised
// vector can come out a hair longer than 1, and acos would then give
// not-a-number. A direction on the polar axis has no longitude of its own;
// it gets 0 instead of the 0 / 0 of the formula.
void anglesOfDirection(float x, float y, float z, float& theta, float& phi) {
  const float horizontal = std::sqrt(y * y + z * z);
  phi = -signOf(x) * std::acos(std::min(horizontal, 1.0f));
  if (horizontal > 0.0f)
    theta = signOf(y) * std::acos(std::max(-1.0f, std::min(z / horizontal, 1.0f)));
  else
    theta = 0.0f;
}

Matrix rayFromAngles(float theta, float phi) {
  Matrix d(3, 1);
  d.at(0) = -std::sin(phi);
  const float cosPhi = std::cos(phi);
  d.at(1) = std::sin(theta) * cosPhi;
  d.at(2) = std::cos(theta) * cosPhi;
  return d;
}

Matrix projectionMatrix(const Camera& camera) {
  return multiply(multiply(camera.pixelTransform, focalMatrix(camera.f)), camera.R);
}

void computeFootprint(ImageFootprint& footprint, const Camera& camera, int rows, int cols) {
  const Matrix& t = camera.pixelTransform;
  const float s = t.at(0, 0);
  const Matrix tInverse = Matrix::fromRows({{1.0f / s, 0.0f, -t.at(0, 2) / s},  //
                                            {0.0f, 1.0f / s, -t.at(1, 2) / s},
                                            {0.0f, 0.0f, 1.0f}});
  const float inverseFocal = 1.0f / camera.f;
  Matrix unfocus(3, 3);
  unfocus.at(0, 0) = inverseFocal;
  unfocus.at(1, 1) = inverseFocal;
  unfocus.at(2, 2) = 1.0f;
  const Matrix back = multiply(multiply(transpose(camera.R), unfocus), tInverse);

  const float lastRow = static_cast<float>(rows - 1);
  const float lastCol = static_cast<float>(cols - 1);
  const float midRow = lastRow / 2.0f;
  const float midCol = lastCol / 2.0f;
  // Corners first (their octants decide seam and pole), then edge midpoints.
  const float points[8][2] = {{0.0f, 0.0f},     {lastRow, 0.0f},  {0.0f, lastCol},     {lastRow, lastCol},
                              {midRow, 0.0f},   {midRow, lastCol}, {0.0f, midCol},     {lastRow, midCol}};

  bool octant[8] = {};
  Angles angles[8];
  for (int p = 0; p < 8; ++p) {
    const Matrix d = normalized(multiply(back, Matrix::column({points[p][0], points[p][1], 1.0f})));
    const float x = d.at(0), y = d.at(1), z = d.at(2);
    angles[p] = anglesOf(x, y, z);
    if (p < 4) octant[4 * (x < 0.0f) + 2 * (y < 0.0f) + (z < 0.0f)] = true;
  }

  const bool north = octant[4] && octant[5] && octant[6] && octant[7];
  const bool south = !north && octant[0] && octant[1] && octant[2] && octant[3];
  const bool pole = north || south;
  const bool seam = !pole && ((octant[1] && octant[3]) || (octant[5] && octant[7]));

  float thetaLo = kPi, thetaHi = -kPi, phiLo = kHalfPi, phiHi = -kHalfPi;
  float minPositiveTheta = kPi, maxNonPositiveTheta = -kPi;
  float minPositivePhi = kHalfPi, maxNonPositivePhi = -kHalfPi;
  for (const Angles& a : angles) {
    thetaLo = std::min(thetaLo, a.theta);
    thetaHi = std::max(thetaHi, a.theta);
    phiLo = std::min(phiLo, a.phi);
    phiHi = std::max(phiHi, a.phi);
    if (a.theta > 0.0f)
      minPositiveTheta = std::min(minPositiveTheta, a.theta);
    else
      maxNonPositiveTheta = std::max(maxNonPositiveTheta, a.theta);
    if (a.phi > 0.0f)
      minPositivePhi = std::min(minPositivePhi, a.phi);
    else
      maxNonPositivePhi = std::max(maxNonPositivePhi, a.phi);
  }
  if (seam) {
    thetaLo = minPositiveTheta;
    thetaHi = maxNonPositiveTheta;
  }
  if (pole) {
    phiLo = minPositivePhi;
    phiHi = maxNonPositivePhi;
  }

  auto piece = [](float thetaMin, float thetaMax, float phiMin, float phiMax) {
    FootprintPiece p;
    p.thetaMin = thetaMin;
    p.thetaMax = thetaMax;
    p.phiMin = phiMin;
    p.phiMax = phiMax;
    return p;
  };
  footprint.pieces.clear();
  if (north) {
    footprint.pieces.push_back(piece(-kPi, kPi, phiLo, kHalfPi));
  } else if (south) {
    footprint.pieces.push_back(piece(-kPi, kPi, -kHalfPi, phiHi));
  } else if (seam) {
    footprint.pieces.push_back(piece(-kPi, thetaHi, phiLo, phiHi));
    footprint.pieces.push_back(piece(thetaLo, kPi, phiLo, phiHi));
  } else {
    footprint.pieces.push_back(piece(thetaLo, thetaHi, phiLo, phiHi));
  }

  const Angles& a0 = angles[0];
  const Angles& a1 = angles[1];
  const Angles& a2 = angles[2];
  if (pole) {
    // Around a pole the first column sweeps the full circle of longitudes
    // and the first row runs from the rim towards the pole.
    footprint.thetaSpanRows = kTwoPi;
    footprint.phiSpanRows = 0.0f;
    footprint.thetaSpanCols = 0.0f;
    footprint.phiSpanCols = north ? kHalfPi - phiLo : phiHi + kHalfPi;
  } else if (seam) {
    footprint.thetaSpanRows = seamSpan(a0.theta, a1.theta);
    footprint.phiSpanRows = std::fabs(a1.phi - a0.phi);
    footprint.thetaSpanCols = seamSpan(a0.theta, a2.theta);
    footprint.phiSpanCols = std::fabs(a2.phi - a0.phi);
  } else {
    footprint.thetaSpanRows = std::fabs(a1.theta - a0.theta);
    footprint.phiSpanRows = std::fabs(a1.phi - a0.phi);
    footprint.thetaSpanCols = std::fabs(a2.theta - a0.theta);
    footprint.phiSpanCols = std::fabs(a2.phi - a0.phi);
  }
}

float sourceRatio(const ImageFootprint& footprint, int rows, int cols) {
  return std::max(static_cast<float>(rows) / footprint.projectedRows,
                  static_cast<float>(cols) / footprint.projectedCols);
}

bool keptSource(int k, const ImageFootprint& footprint, const ImageSet& images, int* level, ImageSize* size) {
  const ImageSize kept = images.keptFeatureSize(k);
  *level = k >= 0 && static_cast<size_t>(k) < images.featureLevels.size() ? images.featureLevels[k] : 0;
  if (kept.rows <= 0) return false;
  if (size) *size = kept;
  return sourceRatio(footprint, kept.rows, kept.cols) >= 1.0f || *level <= 0;
}

SourceReduction planReduction(int rows, int cols, float ratio, const RenderOptions& options) {
  SourceReduction plan;
  plan.rows = rows;
  plan.cols = cols;
  if (options.resample != ResampleMethod::Bilinear) {
    if (!(ratio > 1.0f)) return plan;
    plan.spacing = ratio;
    if (ratio <= kKernelReach || !std::isfinite(ratio)) return plan;
    // One area-correct step down to the kernel's reach: the stretched
    // kernel then low-passes to the output grid without a second blur.
    plan.kernelScale = kKernelReach / ratio;
    plan.spacing = kKernelReach;
    plan.rows = std::max(1, static_cast<int>(std::lround(rows * static_cast<double>(plan.kernelScale))));
    plan.cols = std::max(1, static_cast<int>(std::lround(cols * static_cast<double>(plan.kernelScale))));
    return plan;
  }
  if (!(ratio > 1.0f)) return plan;
  int h = static_cast<int>(std::floor(std::log(ratio) / std::log(2.0f)));
  // Never halve a side below two pixels; the blur takes over the rest of
  // the reduction. Only a footprint projected to almost nothing asks for
  // that many halvings.
  while (h > 0 && ((rows >> h) < 2 || (cols >> h) < 2)) --h;
  plan.halvings = h;
  for (int i = 0; i < h; ++i) {
    plan.rows = static_cast<int>(std::floor(plan.rows * 0.5));
    plan.cols = static_cast<int>(std::floor(plan.cols * 0.5));
  }
  return plan;
}

namespace {

// Ratio and reduction plan of a source read from image k's photograph.
SourceReduction photographPlan(int k, const ImageFootprint& footprint, const ImageSet& images,
                               const RenderOptions& options, float* ratio) {
  const ImageSize& size = images.imageSizes[k];
  *ratio = sourceRatio(footprint, size.rows, size.cols);
  return planReduction(size.rows, size.cols, *ratio, options);
}

// Whether a picture planned so is the source as it stands: neither reduced
// by area nor blurred.
bool usedAsItStands(const SourceReduction& plan, float ratio, const RenderOptions& options) {
  return !(plan.kernelScale > 0.0f) && !(options.resample == ResampleMethod::Bilinear && ratio > 1.0f);
}

// Radius of the blur of a bilinear source at ratio, 0 without one.
int sourceBlurRadius(float ratio, int halvings, const RenderOptions& options) {
  if (options.resample != ResampleMethod::Bilinear || !(ratio > 1.0f)) return 0;
  const float sigma = options.resampleBlurFactor * ratio / std::ldexp(1.0f, halvings);
  if (!std::isfinite(sigma)) return 0;
  return std::max(0, static_cast<int>(std::floor(3.0f * sigma + 0.5f)));
}

// The extremes of a row's source positions that reach a photograph of
// rows x cols (within a pixel of it); positions off it, or not a number,
// read nothing.
struct PositionExtremes {
  float lowRow, highRow, lowCol, highCol;
  bool any = false;
};
PositionExtremes positionExtremes(const float* rowAt, const float* colAt, int count, float rows, float cols) {
  PositionExtremes e{rows, -1.0f, cols, -1.0f};
  for (int j = 0; j < count; ++j) {
    const float row = rowAt[j], col = colAt[j];
    if (!(row >= -1.0f && row <= rows && col >= -1.0f && col <= cols)) continue;
    e.any = true;
    e.lowRow = std::min(e.lowRow, row);
    e.highRow = std::max(e.highRow, row);
    e.lowCol = std::min(e.lowCol, col);
    e.highCol = std::max(e.highCol, col);
  }
  return e;
}

}  // namespace

int64_t ownScaleSourceBytes(int k, const ImageFootprint& footprint, const ImageSet& images,
                            const RenderOptions& options) {
  if (k < 0 || static_cast<size_t>(k) >= images.imageSizes.size()) return 0;
  int level = 0;
  if (keptSource(k, footprint, images, &level)) return 0;
  float ratio = 0.0f;
  const SourceReduction plan = photographPlan(k, footprint, images, options, &ratio);
  if (plan.halvings != 0 || plan.kernelScale > 0.0f) return 0;
  const int64_t bytes = static_cast<int64_t>(plan.rows) * plan.cols * 3 * static_cast<int64_t>(sizeof(float));
  const bool blurred = options.resample == ResampleMethod::Bilinear && ratio > 1.0f;
  // A photograph kept as decoded that is needed as it is, is read where it
  // is (but for gains that vary across it, which need a copy).
  if (!blurred && !options.smoothExposure && images.keptPhotograph(k)) return 0;
  return blurred ? 2 * bytes : bytes;
}

int64_t sourcePreparationBytes(int k, const ImageFootprint& footprint, const ImageSet& images,
                               const RenderOptions& options) {
  if (k < 0 || static_cast<size_t>(k) >= images.imageSizes.size()) return 0;
  int level = 0;
  int64_t first = 0;
  ImageSize kept;
  if (keptSource(k, footprint, images, &level, &kept)) {
    first = static_cast<int64_t>(kept.rows) * kept.cols * kept.channels * static_cast<int64_t>(sizeof(float));
  } else {
    float ratio = 0.0f;
    const SourceReduction plan = photographPlan(k, footprint, images, options, &ratio);
    const ImageSize& size = images.imageSizes[k];
    const int64_t samples = static_cast<int64_t>(size.rows) * size.cols * 3;
    first = (plan.halvings > 0 ? samples / 4 : samples) * static_cast<int64_t>(sizeof(float));
  }
  return 2 * first;
}

PixelWindow blockReadWindow(int k, const ImageFootprint& blockFootprint, const ImageSet& images,
                            const RenderOptions& options, float thetaStep, float phiStep) {
  const ImageSize& size = images.imageSizes[k];
  float ratio = 0.0f;
  const SourceReduction plan = photographPlan(k, blockFootprint, images, options, &ratio);
  // The bilinear neighbours and the rounding of the nearest pixel, the
  // kernel's taps, then the blur's: each sample of the window's inside is
  // then computed from the same pixels as in the whole source.
  int margin = 2;
  if (options.resample != ResampleMethod::Bilinear)
    margin += static_cast<int>(std::ceil(kKernelReach * std::max(1.0f, plan.spacing))) + 1;
  margin += sourceBlurRadius(ratio, 0, options);

  const Matrix projection = projectionMatrix(images.cameras[k]);
  const float rows = static_cast<float>(size.rows), cols = static_cast<float>(size.cols);
  int minRow = size.rows, maxRow = -1, minCol = size.cols, maxCol = -1;
  for (const FootprintPiece& piece : blockFootprint.pieces) {
    if (!piece.active) continue;
    const int width = piece.lastCol - piece.firstCol + 1;
    walkPieceRowPositions(piece, projection, thetaStep, phiStep, piece.firstRow, piece.lastRow + 1,
                          [&](int, const float* rowAt, const float* colAt) {
                            // Floored once each: the floor keeps the order, so
                            // these are the extremes of the floored positions.
                            const PositionExtremes e = positionExtremes(rowAt, colAt, width, rows, cols);
                            if (!e.any) return;
                            minRow = std::min(minRow, static_cast<int>(std::floor(e.lowRow)));
                            maxRow = std::max(maxRow, static_cast<int>(std::floor(e.highRow)));
                            minCol = std::min(minCol, static_cast<int>(std::floor(e.lowCol)));
                            maxCol = std::max(maxCol, static_cast<int>(std::floor(e.highCol)));
                          });
  }
  if (maxRow < minRow || maxCol < minCol) return PixelWindow{};
  const int r0 = std::max(0, minRow - margin), r1 = std::min(size.rows - 1, maxRow + 1 + margin);
  const int c0 = std::max(0, minCol - margin), c1 = std::min(size.cols - 1, maxCol + 1 + margin);
  if (r1 < r0 || c1 < c0) return PixelWindow{};
  return PixelWindow{r0, c0, r1 - r0 + 1, c1 - c0 + 1};
}

float prepareSourceImage(Image& source, Camera& cameraCopy, int k, const ImageFootprint& footprint,
                         const ImageSet& images, const RenderOptions& options, const PixelWindow* window,
                         const Image** borrowed, const ByteImage** borrowedBytes) {
  if (borrowed) *borrowed = nullptr;
  if (borrowedBytes) *borrowedBytes = nullptr;
  int level = 0;
  float ratio = 0.0f;
  SourceReduction plan;
  int halvedWhileDecoding = 0;
  // What the steps below start from: the kept feature image is read where
  // it is, and copied only when no step makes a new picture of it.
  const Image* input = &source;
  const ByteImage* decoded = images.keptPhotograph(k);
  if (window) {
    // Only ever asked for a source at the photograph's own scale.
    plan = photographPlan(k, footprint, images, options, &ratio);
    if (decoded) {
      photographWindow(*decoded, *window, source);
    } else {
      source.loadJpegWindow(images.imagePath(k), images.exifOrientation, *window, GreyFiles::AsGrey);
    }
  } else if (ImageSize keptSize; keptSource(k, footprint, images, &level, &keptSize)) {
    cameraCopy.pixelTransform = multiply(levelTransform(-level), cameraCopy.pixelTransform);
    ratio = sourceRatio(footprint, keptSize.rows, keptSize.cols);
    plan = planReduction(keptSize.rows, keptSize.cols, ratio, options);
    const bool unchanged = usedAsItStands(plan, ratio, options);
    if (unchanged && borrowed && borrowedBytes) {
      if (const ByteImage* bytes = images.keptFeatureBytes(k)) {
        *borrowedBytes = bytes;
        return plan.spacing;
      }
    }
    // Kept as bytes, the floats are unpacked into the source itself.
    const Image* kept = images.keptFeatureFloats(k, source);
    if (borrowed && unchanged && kept != &source) {
      *borrowed = kept;
      return plan.spacing;
    }
    input = kept;
  } else if (decoded) {
    // The photograph as the feature stage decoded it: the floats a decode
    // would give, halved as far as the plan halves it. Needed as it is, it
    // is read where it is, as bytes.
    ratio = sourceRatio(footprint, decoded->rows, decoded->cols);
    plan = planReduction(decoded->rows, decoded->cols, ratio, options);
    const bool unchanged = usedAsItStands(plan, ratio, options);
    if (unchanged && borrowed && borrowedBytes) {
      *borrowedBytes = decoded;
      return plan.spacing;
    }
    halvedWhileDecoding = plan.halvings;
    if (plan.halvings > 0) {
      halvedPhotograph(*decoded, plan.halvings, source);
    } else {
      unpackBytes(*decoded, source);
    }
  } else {
    // The kept copy is missing or too coarse for this block: read the
    // photograph, halved while decoding as far as the plan halves it, so
    // the whole photograph is never held as floats. An unreadable file
    // throws JpegError naming it.
    source.loadJpegHalved(
        images.imagePath(k), images.exifOrientation,
        [&](const ImageSize& upright) {
          ratio = sourceRatio(footprint, upright.rows, upright.cols);
          plan = planReduction(upright.rows, upright.cols, ratio, options);
          return halvedWhileDecoding = plan.halvings;
        },
        GreyFiles::AsGrey);
  }

  if (plan.kernelScale > 0.0f) {
    source = areaReduce(*input, plan.kernelScale);
    input = &source;
    cameraCopy.pixelTransform = multiply(scaleTransform(plan.kernelScale), cameraCopy.pixelTransform);
  }
  if (options.resample == ResampleMethod::Bilinear && ratio > 1.0f) {
    for (int i = halvedWhileDecoding; i < plan.halvings; ++i) {
      source = halveImage(*input);
      input = &source;
    }
    const float sigma = options.resampleBlurFactor * ratio / std::ldexp(1.0f, plan.halvings);
    if (std::isfinite(sigma) && input->rows > 0) {
      // A picture of the source's own is blurred where it is, one that is
      // kept elsewhere into the source: never two copies besides it.
      Image work;
      if (input == &source) {
        gaussianBlurInPlace(source, sigma, work, options.threads);
      } else {
        gaussianBlurInto(*input, sigma, source, work, options.threads);
        input = &source;
      }
    }
    cameraCopy.pixelTransform = multiply(levelTransform(-plan.halvings), cameraCopy.pixelTransform);
  }
  if (input != &source) source = *input;
  return plan.spacing;
}

// Built for AVX2 and for the base instruction set, the processor's own
// chosen at start: the same operations in the same order for every column
// (no fused multiply-add), so the positions do not depend on the processor.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void projectPieceRow(const float* p, float x, float cosPhi, const float* sinTheta, const float* cosTheta, int cols,
                     float* __restrict rowAt, float* __restrict colAt) {
  // The x terms are the same along the row.
  const float ux = p[0] * x, vx = p[1] * x, wx = p[2] * x;
  const float p3 = p[3], p4 = p[4], p5 = p[5], p6 = p[6], p7 = p[7], p8 = p[8];
  for (int j = 0; j < cols; ++j) {
    const float y = sinTheta[j] * cosPhi;
    const float z = cosTheta[j] * cosPhi;
    const float u = ux + p3 * y + p6 * z;
    const float v = vx + p4 * y + p7 * z;
    const float w = wx + p5 * y + p8 * z;
    rowAt[j] = u / w;
    colAt[j] = v / w;
  }
}

bool sampleNearest(const WindowedImage& source, float row, float col, float* out) {
  int r, c;
  if (!nearestPixel(source, row, col, r, c)) return false;
  float scratch[kMaxSampledChannels];
  const float* p = source.pixelFloats(r, c, scratch);
  if (source.gains) {
    for (int ch = 0; ch < source.channels; ++ch) out[ch] = p[ch] * source.gains[ch];
  } else {
    for (int ch = 0; ch < source.channels; ++ch) out[ch] = p[ch];
  }
  return true;
}

namespace {

// The bilinear sum of four pixels of floats or of bytes (each byte read as
// the float of its value), with the gains applied to each sample first.
template <typename Sample>
void blendFourPixels(const Sample* p00, const Sample* p01, const Sample* p10, const Sample* p11, float w00,
                     float w01, float w10, float w11, const float* g, int channels, float* out) {
  auto f = [](Sample v) { return static_cast<float>(v); };
  if (g) {
    for (int ch = 0; ch < channels; ++ch)
      out[ch] = w00 * (f(p00[ch]) * g[ch]) + w01 * (f(p01[ch]) * g[ch]) + w10 * (f(p10[ch]) * g[ch]) +
                w11 * (f(p11[ch]) * g[ch]);
  } else {
    for (int ch = 0; ch < channels; ++ch)
      out[ch] = w00 * f(p00[ch]) + w01 * f(p01[ch]) + w10 * f(p10[ch]) + w11 * f(p11[ch]);
  }
}

}  // namespace

bool sampleBilinear(const WindowedImage& source, float row, float col, float* out) {
  // floor(row) in [0, rows - 1) exactly when row is, and there the integer
  // conversion is the floor. Tested on the float values so that positions
  // far outside (or not a number, from a direction behind the camera) never
  // reach an integer conversion.
  if (!(row >= 0.0f && row < static_cast<float>(source.rows - 1) && col >= 0.0f &&
        col < static_cast<float>(source.cols - 1)))
    return false;
  const int r = static_cast<int>(row);
  const int c = static_cast<int>(col);
  const float rf = static_cast<float>(r);
  const float cf = static_cast<float>(c);
  const float a = row - rf;
  const float b = col - cf;
  const float w00 = (1.0f - b) * (1.0f - a);
  const float w01 = b * (1.0f - a);
  const float w10 = (1.0f - b) * a;
  const float w11 = b * a;
  if (source.bytes) {
    blendFourPixels(source.bytePixel(r, c), source.bytePixel(r, c + 1), source.bytePixel(r + 1, c),
                    source.bytePixel(r + 1, c + 1), w00, w01, w10, w11, source.gains, source.channels, out);
  } else {
    blendFourPixels(source.pixel(r, c), source.pixel(r, c + 1), source.pixel(r + 1, c), source.pixel(r + 1, c + 1),
                    w00, w01, w10, w11, source.gains, source.channels, out);
  }
  return true;
}

}  // namespace sw
