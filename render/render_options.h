// Settings of orientation and rendering. The renderer reports the extent
// and the output size it used in a RenderSummary; the Stitcher shows them
// by writing them back into its copy of this record.
#pragma once

#include <cstdint>
#include <string>

#include "camera/image_rotation.h"
#include "numerics/constants.h"

namespace sw {

// Which of outputWidth, outputHeight and outputScale sets the output size.
enum class OutputSizeMode : int { Width = 0, Height = 1, Scale = 2 };

enum class BlendMode : int { None = 0, Linear = 1, MultiBand = 2 };

// How the blenders read a photograph between its pixels. Bilinear keeps the
// long-standing sampling (the nearest source pixel for the simple blenders,
// bilinear for multi-band, after power-of-two halving and a Gaussian blur);
// the others reduce by area to any scale and interpolate with a kernel
// stretched to the output's pixel spacing (render/resampling.h).
enum class ResampleMethod : int { Bilinear = 0, Bicubic = 1, Lanczos = 2 };

// Where one photograph gives way to the next: Nearest takes at every pixel
// the photograph that samples it closest to its centre; GraphCut runs the
// seams where overlapping photographs agree (render/seam_finder.h).
enum class SeamMethod : int { Nearest = 0, GraphCut = 1 };
// The panorama's file: "pano.jpg", or a tiled TIFF "pano.tif" that has no
// 65500-pixel limit and can hold 16 bits per sample.
enum class OutputFormat : int { Jpeg = 0, Tiff = 1 };
enum class SampleBits : int { Eight = 0, Sixteen = 1 };

struct RenderOptions {
  // Orientation and rendering are skipped while this is 0.
  int renderEnabled = 1;
  // Manual crop (used when autoCrop is off), radians.
  float thetaMin = -kPi;
  float thetaMax = kPi;
  float phiMin = -kHalfPi;
  float phiMax = kHalfPi;
  OutputSizeMode outputSizeMode = OutputSizeMode::Width;
  int outputWidth = 1400;
  int outputHeight = 1400;
  float outputScale = 0.1f;
  float resampleBlurFactor = 0.375f;
  int blendBands = 2;
  float blendSigma = 5.0f;
  ImageRotation imageRotation = ImageRotation::None;
  BlendMode blendMode = BlendMode::MultiBand;
  bool autoStraighten = true;
  bool autoCrop = true;
  int maxBlockSize = 8192;
  int minBlockSize = 512;
  // The Stitcher renders with maxMemory - siftImageMemory here, on a copy
  // made for each render.
  uint32_t renderMemoryBudget = 805306368;
  // Blocks rendered side by side as far as the memory budget allows; set
  // by the caller for one run, 1 or less renders them one by one.
  int threads = 1;
  bool writePreviews = false;
  bool maskedBandBlur = true;
  int jpegQuality = 75;
  int blockOverlap = 1;
  // Manual orientation angles, radians, applied as turns of the world.
  float theta = 0.0f;
  float phi = 0.0f;
  float psi = 0.0f;
  bool gainCompensation = false;
  float gainSigma = 0.1f;
  float gainMean = 1.0f;
  int gainImageMinSize = 50;
  ResampleMethod resample = ResampleMethod::Bilinear;
  SeamMethod seams = SeamMethod::Nearest;
  // A gain that varies smoothly across each photograph
  // (render/exposure_field.h) in place of gainCompensation's one gain per
  // photograph.
  bool smoothExposure = false;
  // Turns every sharper or smoother method above on where its own setting
  // is left at the default; see withBestQuality.
  bool bestQuality = false;
  // After the extent and the output size are settled, the output is cut to
  // its largest rectangle in which every pixel holds picture
  // (render/content_crop.h), before anything is rendered.
  bool cropToContent = false;
  OutputFormat outputFormat = OutputFormat::Jpeg;
  SampleBits sampleBits = SampleBits::Eight;
  // One tile (1..tileCount) of the panorama rendered alone (render/tiles.h);
  // 0 tiles renders the whole panorama.
  int tileIndex = 0;
  int tileCount = 0;

  // "" when every field can be used by orientation and rendering, otherwise
  // one message naming the first field at fault and its value.
  std::string Check() const;
};

// The options a render uses: options itself, or with bestQuality the best
// method of each setting still at its default (Lanczos resampling, graph-cut
// seams, smooth exposure).
RenderOptions withBestQuality(const RenderOptions& options);

// Largest blending margin (3 x blendSigma, rounded, x blendBands) in pixels:
// every render block is read with this margin around it, so a larger one
// would overflow the block sizes.
inline constexpr int kLargestBlendMargin = 4096;

// Most tiles one panorama may be cut into.
inline constexpr int kLargestTileCount = 10000;

}  // namespace sw
