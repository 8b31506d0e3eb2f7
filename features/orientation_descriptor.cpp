/*
 * Turns a localised point into keypoints: a weighted histogram of gradient angles yields the
 * dominant orientations, and for each one the nearby gradients are gathered in a grid turned to
 * that angle and quantised to bytes. assignOrientations runs this path; prependKeypoint has to
 * come before describePoint because it provides the descriptor's memory. Both sampling loops start
 * at an odd index and step by two to stay on the defined gradients. Work is done in level pixels,
 * and only the keypoint's position and scale are converted to input pixels. The vector and scalar
 * loops of accumulateSamples must change together.
 */
#include "features/orientation_descriptor.h"

#include <algorithm>
#include <cmath>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "features/lookup_tables.h"

namespace sw {

namespace {

// 100 (the table's scale) over the squared weighting width of the window.
constexpr float kExpFactor = 100 * 0.3472222f;

// Moves an even number up by one and keeps an odd one, negatives included: 6 becomes 7 and -3
// stays. A window start therefore only ever moves inwards.
inline int makeOdd(int v) { return (v & 1) == 0 ? v + 1 : v; }

// floor for the small values of the cell coordinates, without a call.
inline int floorToInt(float v) {
  const int i = static_cast<int>(v);
  // Truncation goes towards zero, so negative fractions need the correction: -0.4 truncates to 0,
  // which is greater than -0.4, and gives -1.
  return static_cast<float>(i) > v ? i - 1 : i;
}

void normalise(float* values) {
  float sum = 0.0f;
  for (int k = 0; k < kDescriptorLength; ++k) sum += values[k] * values[k];
  // A zero sum would divide by zero, and the negated test also stops a sum that is not a number;
  // the values then stay as they are.
  if (!(sum > 0.0f)) return;
  const float factor = 1.0f / std::sqrt(sum);
  for (int k = 0; k < kDescriptorLength; ++k) values[k] *= factor;
}

}  // namespace

void smoothOrientationHistogram(float* histogram, int passes) {
  float previous[kOrientationBins];
  for (int pass = 0; pass < passes; ++pass) {
    for (int b = 0; b < kOrientationBins; ++b) previous[b] = histogram[b];
    for (int b = 0; b < kOrientationBins; ++b) {
      // The histogram is a circle, so bin 35 is the left neighbour of bin 0. The weights add up to
      // one, which keeps the total apart from rounding.
      const float left = previous[b == 0 ? kOrientationBins - 1 : b - 1];
      const float right = previous[b == kOrientationBins - 1 ? 0 : b + 1];
      histogram[b] = (left + 2 * previous[b] + right) / 4;
    }
  }
}

int orientationPeaks(const float* histogram, float* angles) {
  float maximum = 0.0f;
  for (int b = 0; b < kOrientationBins; ++b)
    if (histogram[b] > maximum) maximum = histogram[b];
  int count = 0;
  for (int b = 0; b < kOrientationBins; ++b) {
    float left = histogram[b == 0 ? kOrientationBins - 1 : b - 1];
    float centre = histogram[b];
    float right = histogram[b == kOrientationBins - 1 ? 0 : b + 1];
    // Strict on the left and not on the right, so two equal top bins give one peak, at the first,
    // and a flat histogram gives none. It also makes the parabola's denominator below negative,
    // never zero.
    if (!(left < centre && centre >= right && centre >= 0.8f * maximum)) continue;
    if (centre < 0) {
      left = -left;
      centre = -centre;
      right = -right;
    }
    // Vertex of the parabola relative to the middle bin, between -0.5 and 0.5. Bins 2, 4, 3 give
    // 0.5 * (2 - 3) / (2 - 8 + 3), about 0.17, towards the larger neighbour.
    const float offset = 0.5f * (left - right) / (left - 2 * centre + right);
    float angle = (static_cast<float>(b) + offset) * kTwoPi / kOrientationBins - kPi;
    // Only the lower end can leave the range: bin 0 with a negative offset falls below -pi, while
    // bin 35 with offset 0.5 reaches just 175 degrees.
    if (angle < -kPi) angle += kTwoPi;
    angles[count++] = angle;
  }
  return count;
}

int pointOrientations(const LevelImage& magnitude, const LevelImage& angle, const LevelPoint& point,
                      float* angles) {
  const float* table = expTable();
  float histogram[kOrientationBins] = {};
  const float ws = 2 * point.sigma;
  const int radius = static_cast<int>(2.5f * ws);
  const float radius2 = static_cast<float>(radius * radius);
  // Twice the squared Gaussian width, the divisor of the exponent. For sigma 2, ws is 4, the
  // radius 10 and scale 32, so a squared distance of 32 reads table entry 100, about exp(-1).
  const float scale = 2 * ws * ws;
  const int r0 = static_cast<int>(point.row + 0.5f);
  const int c0 = static_cast<int>(point.col + 0.5f);
  const int iStart = makeOdd(r0 - radius);
  const int jStart = makeOdd(c0 - radius);
  for (int i = iStart; i <= r0 + radius; i += 2) {
    // Rows used are 1 to rows - 3, and the column limits below match, so no read leaves the images
    // whatever the window's position.
    if (i <= 0 || i >= magnitude.rows - 2) continue;
    const float di = static_cast<float>(i) - point.row;
    const float* m = magnitude.row[i];
    const float* a = angle.row[i];
    const int jFirst = std::max(jStart, 1);  // odd, as jStart is
    const int jLast = std::min(c0 + radius, magnitude.cols - 3);
    for (int j = jFirst; j <= jLast; j += 2) {
      const float dj = static_cast<float>(j) - point.col;
      const float d2 = di * di + dj * dj;
      if (!(d2 < radius2)) continue;
      const float w = expFromTable(table, 100 * d2 / scale);
      // Angle in units of bins, with -pi at bin 0. The small addend puts an angle of 0 at 18.0006
      // and an angle of pi just past 36, which is why the first case below wraps to bins 0 and 1.
      const float x = (a[j] + kPi + 0.0001f) * kOrientationBins / kTwoPi;
      int b = static_cast<int>(x);
      const float f = x - static_cast<float>(b);
      int second;
      if (b >= kOrientationBins) {
        b = 0;
        second = 1;
      } else if (b == kOrientationBins - 1) {
        second = 0;
      } else {
        second = b + 1;
      }
      // Each sample is split linearly between the two bins around its angle, so a small change of
      // angle moves weight gradually instead of all at once.
      histogram[b] += m[j] * w * (1 - f);
      histogram[second] += m[j] * w * f;
    }
  }
  smoothOrientationHistogram(histogram, 6);
  return orientationPeaks(histogram, angles);
}

Keypoint* prependKeypoint(FeaturePool& pool, const LevelPoint& point, float orientation, Keypoint* head) {
  // Constructing in place gives the fields filled by later stages their null and zero defaults.
  auto* key = new (pool.allocate(sizeof(Keypoint), kKeypointPool)) Keypoint();
  key->orientation = orientation;
  key->contrast = point.contrast;
  key->next = head;
  // Pixel centres are at whole numbers, so the half pixel is added before scaling and removed
  // after. With factor 2, level row 0 maps to 0.5, the middle of input rows 0 and 1.
  key->row = (static_cast<double>(point.row) + 0.5) * point.levelFactor - 0.5;
  key->col = (static_cast<double>(point.col) + 0.5) * point.levelFactor - 0.5;
  key->scale = static_cast<double>(point.levelFactor) * point.sigma;
  key->descriptor = pool.allocateArray<uint8_t>(kDescriptorLength, kKeypointPool);
  return key;
}

Keypoint* assignOrientations(FeaturePool& pool, const LevelImage& magnitude, const LevelImage& angle,
                             const LevelPoint& point, Keypoint* head) {
  float angles[kOrientationBins];
  const int peaks = pointOrientations(magnitude, angle, point, angles);
  for (int p = 0; p < peaks; ++p) {
    // Each new keypoint becomes the head, so the peaks end up in the list in reverse order, in
    // front of the earlier keypoints.
    head = prependKeypoint(pool, point, angles[p], head);
    describePoint(magnitude, angle, point, angles[p], head->descriptor);
  }
  return head;
}

namespace {

// Spreads each sample over two cell rows, two cell columns and two orientation bins, in a grid
// centred on the point and turned by theta. Wide is a compile-time switch: false leaves all
// samples to the scalar loop, which otherwise takes the remainder of each row.
template <bool Wide>
void accumulateSamples(const LevelImage& magnitude, const LevelImage& angle, const LevelPoint& point, float theta,
                       float* values) {
  const float* table = expTable();
  // 5 x 5 cells of 4 bins: the 3 x 3 descriptor cells and a ring around
  // them for the weights that fall outside.
  float padded[5 * 5 * 4] = {};
  // A cell is h level pixels wide. Dividing sine and cosine by h makes the rotation below deliver
  // offsets directly in cells; for sigma 2, h is 8 and the window radius 19.7.
  const float h = 4 * point.sigma;
  const float sn = std::sin(theta) / h;
  const float cs = std::cos(theta) / h;
  const float windowRadius = 2.4f * h + 0.5f;
  const float windowRadius2 = windowRadius * windowRadius;
  const int t = static_cast<int>(windowRadius);
  const int r0 = static_cast<int>(point.row + 0.5f);
  const int c0 = static_cast<int>(point.col + 0.5f);
  const int iStart = makeOdd(r0 - t);
  const int jStart = makeOdd(c0 - t);
#if defined(__SSE2__)
  const __m128 pointCol = _mm_set1_ps(point.col), radius2 = _mm_set1_ps(windowRadius2);
  const __m128 sinH = _mm_set1_ps(sn), cosH = _mm_set1_ps(cs), angleTheta = _mm_set1_ps(theta);
  const __m128 zero = _mm_setzero_ps(), half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
  const __m128 oneAndHalf = _mm_set1_ps(1.5f), minusOne = _mm_set1_ps(-1.0f), three = _mm_set1_ps(3.0f);
  const __m128 four = _mm_set1_ps(4.0f), twoPi = _mm_set1_ps(kTwoPi), expFactor = _mm_set1_ps(kExpFactor);
#endif
  for (int i = iStart; i <= r0 + t; i += 2) {
    if (i < 1 || i >= magnitude.rows - 2) continue;
    const float dr = static_cast<float>(i) - point.row;
    const float dr2 = dr * dr;
    const float drCos = dr * cs;
    const float drSin = dr * sn;
    const float* m = magnitude.row[i];
    const float* a = angle.row[i];
    const int jFirst = std::max(jStart, 1);  // odd, as jStart is
    const int jLast = std::min(c0 + t, magnitude.cols - 3);
    int j = jFirst;
#if defined(__SSE2__)
    // Four samples at a time (every other column) through the same
    // single-precision operations in the same order, lane by lane, so each
    // gives the bits it gives alone; the division that dominated the loop
    // is then made for four at once. The table lookups and the additions
    // into the cells stay one sample after the other, in column order.
    const __m128 rowDrCos = _mm_set1_ps(drCos), rowDrSin = _mm_set1_ps(drSin), rowDr2 = _mm_set1_ps(dr2);
    // Needs all four columns j to j + 6 within the limit. j lives outside the loop, so the scalar
    // loop continues with the up to three samples left.
    for (; Wide && j + 6 <= jLast; j += 8) {
      const __m128 dc = _mm_sub_ps(_mm_setr_ps(static_cast<float>(j), static_cast<float>(j + 2),
                                               static_cast<float>(j + 4), static_cast<float>(j + 6)),
                                   pointCol);
      const __m128 inside = _mm_cmplt_ps(_mm_add_ps(rowDr2, _mm_mul_ps(dc, dc)), radius2);
      const __m128 S = _mm_add_ps(rowDrCos, _mm_mul_ps(dc, sinH));
      const __m128 V = _mm_sub_ps(_mm_mul_ps(dc, cosH), rowDrSin);
      const __m128 u = _mm_sub_ps(_mm_add_ps(S, oneAndHalf), half);
      const __m128 w = _mm_sub_ps(_mm_add_ps(V, oneAndHalf), half);
      // The scalar loop's two rejection tests as one mask. Rejected lanes are still computed along
      // with the others, but their results are skipped when the cells are filled.
      const __m128 keep = _mm_and_ps(_mm_and_ps(inside, _mm_and_ps(_mm_cmpgt_ps(u, minusOne), _mm_cmplt_ps(u, three))),
                                     _mm_and_ps(_mm_cmpgt_ps(w, minusOne), _mm_cmplt_ps(w, three)));
      const int kept = _mm_movemask_ps(keep);
      if (kept == 0) continue;
      alignas(16) float scaled[4];
      _mm_store_ps(scaled, _mm_mul_ps(expFactor, _mm_add_ps(_mm_mul_ps(S, S), _mm_mul_ps(V, V))));
      const __m128 e = _mm_setr_ps(expFromTable(table, scaled[0]), expFromTable(table, scaled[1]),
                                   expFromTable(table, scaled[2]), expFromTable(table, scaled[3]));
      const __m128 value = _mm_mul_ps(e, _mm_setr_ps(m[j], m[j + 2], m[j + 4], m[j + 6]));
      __m128 relative = _mm_sub_ps(_mm_setr_ps(a[j], a[j + 2], a[j + 4], a[j + 6]), angleTheta);
      // The masks select 2 pi or 0 per lane, doing the work of the scalar loop's if and else.
      const __m128 below = _mm_cmplt_ps(relative, zero);
      const __m128 above = _mm_andnot_ps(below, _mm_cmpgt_ps(relative, twoPi));
      relative = _mm_add_ps(relative, _mm_and_ps(below, twoPi));
      relative = _mm_sub_ps(relative, _mm_and_ps(above, twoPi));
      const __m128 g = _mm_div_ps(_mm_mul_ps(relative, four), twoPi);
      const __m128i oTruncated = _mm_cvttps_epi32(g);
      const __m128 fo = _mm_sub_ps(g, _mm_cvtepi32_ps(oTruncated));
      // floorToInt: truncation, one less where that went up.
      const __m128i pTruncated = _mm_cvttps_epi32(u);
      // A true comparison is -1 when read as an integer, so adding the mask subtracts one.
      const __m128i p = _mm_add_epi32(pTruncated, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(pTruncated), u)));
      const __m128i qTruncated = _mm_cvttps_epi32(w);
      const __m128i q = _mm_add_epi32(qTruncated, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(qTruncated), w)));
      const __m128 fp = _mm_sub_ps(u, _mm_cvtepi32_ps(p));
      const __m128 fq = _mm_sub_ps(w, _mm_cvtepi32_ps(q));
      const __m128 notFp = _mm_sub_ps(one, fp), notFq = _mm_sub_ps(one, fq), notFo = _mm_sub_ps(one, fo);
      const __m128 w00 = _mm_mul_ps(_mm_mul_ps(value, notFp), notFq);
      const __m128 w01 = _mm_mul_ps(_mm_mul_ps(value, notFp), fq);
      const __m128 w10 = _mm_mul_ps(_mm_mul_ps(value, fp), notFq);
      const __m128 w11 = _mm_mul_ps(_mm_mul_ps(value, fp), fq);
      alignas(16) float add[8][4];
      _mm_store_ps(add[0], _mm_mul_ps(w00, notFo));
      _mm_store_ps(add[1], _mm_mul_ps(w00, fo));
      _mm_store_ps(add[2], _mm_mul_ps(w01, notFo));
      _mm_store_ps(add[3], _mm_mul_ps(w01, fo));
      _mm_store_ps(add[4], _mm_mul_ps(w10, notFo));
      _mm_store_ps(add[5], _mm_mul_ps(w10, fo));
      _mm_store_ps(add[6], _mm_mul_ps(w11, notFo));
      _mm_store_ps(add[7], _mm_mul_ps(w11, fo));
      alignas(16) int oLane[4], pLane[4], qLane[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(oLane), oTruncated);
      _mm_store_si128(reinterpret_cast<__m128i*>(pLane), p);
      _mm_store_si128(reinterpret_cast<__m128i*>(qLane), q);
      for (int l = 0; l < 4; ++l) {
        if (!(kept & (1 << l))) continue;
        const int o = oLane[l] >= 4 ? 0 : oLane[l];
        const int o2 = o == 3 ? 0 : o + 1;
        // The grid is stored row by row, 4 bins per cell and 20 per row, so 4, 20 and 24 lead to
        // the next column, the next row and both. With p and q from -1 to 2 the last index touched
        // is 72 + 24 + 3 = 99, the end of the array.
        float* cell = padded + 4 * (5 * (pLane[l] + 1) + (qLane[l] + 1));
        cell[o] += add[0][l];
        cell[o2] += add[1][l];
        cell[4 + o] += add[2][l];
        cell[4 + o2] += add[3][l];
        cell[20 + o] += add[4][l];
        cell[20 + o2] += add[5][l];
        cell[24 + o] += add[6][l];
        cell[24 + o2] += add[7][l];
      }
    }
#endif
    for (; j <= jLast; j += 2) {
      const float dc = static_cast<float>(j) - point.col;
      if (!(dr2 + dc * dc < windowRadius2)) continue;
      const float S = drCos + dc * sn;
      const float V = dc * cs - drSin;
      // Shifts the offset so that whole numbers are cell centres and the point sits at 1. With h =
      // 8, theta 0, dr = 4 and dc = -12, S is 0.5 and V is -1.5, so u is 1.5 and w is -0.5: half
      // goes to each of rows 1 and 2, and half to each of columns -1 and 0.
      const float u = S + 1.5f - 0.5f;
      const float w = V + 1.5f - 0.5f;
      if (!(u > -1 && u < 3 && w > -1 && w < 3)) continue;
      const float value = expFromTable(table, kExpFactor * (S * S + V * V)) * m[j];
      float relative = a[j] - theta;
      // Gradient angles are taken relative to theta, so the descriptor turns with the feature; the
      // wrap brings the difference into 0 to 2 pi.
      if (relative < 0) {
        relative += kTwoPi;
      } else if (relative > kTwoPi) {
        relative -= kTwoPi;
      }
      const float g = relative * 4 / kTwoPi;
      int o = static_cast<int>(g);
      const float fo = g - static_cast<float>(o);
      // Must follow the line for fo: a difference of exactly 2 pi gives g = 4, and wrapping first
      // would make the fraction 4 instead of 0.
      if (o >= 4) o = 0;
      const int o2 = o == 3 ? 0 : o + 1;
      const int p = floorToInt(u);
      const int q = floorToInt(w);
      const float fp = u - static_cast<float>(p);
      const float fq = w - static_cast<float>(q);
      // Cells -1 and 3 exist in the padded grid only, so no sample needs a
      // bounds test; they are dropped below.
      float* cell = padded + 4 * (5 * (p + 1) + (q + 1));
      const float w00 = value * (1 - fp) * (1 - fq);
      const float w01 = value * (1 - fp) * fq;
      const float w10 = value * fp * (1 - fq);
      const float w11 = value * fp * fq;
      cell[o] += w00 * (1 - fo);
      cell[o2] += w00 * fo;
      cell[4 + o] += w01 * (1 - fo);
      cell[4 + o2] += w01 * fo;
      cell[20 + o] += w10 * (1 - fo);
      cell[20 + o2] += w10 * fo;
      cell[24 + o] += w11 * (1 - fo);
      cell[24 + o2] += w11 * fo;
    }
  }
  // Keeps the inner cells and leaves out the ring: the first value comes from padded[24] and the
  // last, values[35], from padded[75].
  for (int cellRow = 0; cellRow < 3; ++cellRow)
    for (int cellCol = 0; cellCol < 3; ++cellCol)
      for (int bin = 0; bin < 4; ++bin)
        values[4 * (3 * cellRow + cellCol) + bin] = padded[4 * (5 * (cellRow + 1) + (cellCol + 1)) + bin];
}

}  // namespace

void describePoint(const LevelImage& magnitude, const LevelImage& angle, const LevelPoint& point, float theta,
                   uint8_t* out) {
  float values[kDescriptorLength];
  accumulateSamples<true>(magnitude, angle, point, theta, values);
  quantiseDescriptor(values, out);
}

void accumulateDescriptor(const LevelImage& magnitude, const LevelImage& angle, const LevelPoint& point,
                          float theta, bool fourAtATime, float* values) {
  // Without SSE2 both instances run the same scalar loop.
  if (fourAtATime)
    accumulateSamples<true>(magnitude, angle, point, theta, values);
  else
    accumulateSamples<false>(magnitude, angle, point, theta, values);
}

// Works in place, so the caller's values are overwritten.
void quantiseDescriptor(float* values, uint8_t* out) {
  normalise(values);
  // Limits how far a few strong gradients can dominate. A single nonzero value goes 1, 0.2 and
  // back to 1, then 512, which the cap stores as 255; 36 equal values are 1/6 each, stay below the
  // clamp and store 85.
  for (int k = 0; k < kDescriptorLength; ++k)
    if (values[k] > 0.2f) values[k] = 0.2f;
  normalise(values);
  for (int k = 0; k < kDescriptorLength; ++k) {
    const int v = static_cast<int>(values[k] * 512);
    out[k] = static_cast<uint8_t>(v > 255 ? 255 : v);
  }
}

}  // namespace sw
