// Bilinear sampling of a whole row of a piece from a three-channel source.
//
// For every column it makes the very operations of sampleBilinear and
// tentWeight, in the same order (single precision, no fused multiply-add),
// so every build gives the same bits. Pixel by pixel, the position tests,
// the source format and the call per pixel cost more than the arithmetic;
// a row at a time they are settled once, and with AVX-512 sixteen columns
// at a time: a byte source (the photographs kept from the feature stage)
// has its pixels read by 32-bit gathers, a float source each column's
// pixels as runs of three floats blended in the lanes of one short vector
// (gathering its twelve samples per column was no faster than reading them
// one by one). A processor without AVX-512 takes the plain loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/image.h"
#include "image/tap_sums.h"

namespace sw {

// What sampling a row needs to know of the source. Positions are the whole
// picture's; the samples held may be a window of it, counted from its
// first row and column.
struct RowSource {
  const uint8_t* bytes = nullptr;  // the samples held, as bytes
  const float* floats = nullptr;   // or as floats
  std::ptrdiff_t stride = 0;       // samples from one held row to the next
  int rows = 0, cols = 0;          // the whole picture
  int windowRow = 0, windowCol = 0;
  bool withGains = false;
  float gains[3] = {1.0f, 1.0f, 1.0f};
};

// Whether rows of the source can be sampled this way: three channels, a
// picture of at least two rows and columns, and at least two of each held
// (a position without a sample reads the first pixels held).
bool rowSamplingApplies(const WindowedImage& source);
// The source as the row sampler reads it; rowSamplingApplies must hold.
RowSource rowSourceOf(const WindowedImage& source);

// For columns j in 0..count-1 at source position (rowAt[j], colAt[j]):
// where sampleBilinear finds a sample, colour[3j..3j+2] are its samples
// (gains applied), weight[j] the tent weight of the pixel it falls in plus
// weightFloor, and best[j] the larger of best[j] and that weight; where
// it finds none, colour and weight are set to 0 and best is left.
void sampleRowWith(TapLanes lanes, const RowSource& source, const float* rowAt, const float* colAt, int count,
                   float weightFloor, float* colour, float* weight, float* best);

// sampleRowWith on the widest lanes the processor supports.
void sampleRow(const RowSource& source, const float* rowAt, const float* colAt, int count, float weightFloor,
               float* colour, float* weight, float* best);

}  // namespace sw
