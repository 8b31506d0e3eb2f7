#include "render/row_sampling.h"

#include <cmath>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// GCC 12 reports the deliberately undefined inputs of its own AVX-512
// intrinsics (_mm512_undefined_*) as maybe used uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
// Defined for GCC on x86-64 alone. In other builds the AVX-512 code drops out and samplerFor
// returns the plain loop whatever it is asked for.
#define SW_X86_LANES 1
#endif

namespace sw {

namespace {

// The same limits and tent as sampleBilinear and tentWeight, taken once
// per row.
struct RowConstants {
  explicit RowConstants(const RowSource& s)
      : rowLimit(static_cast<float>(s.rows - 1)),
        colLimit(static_cast<float>(s.cols - 1)),
        windowRowAt(static_cast<float>(s.windowRow)),
        windowColAt(static_cast<float>(s.windowCol)),
        halfRows(static_cast<float>(s.rows - 1) / 2.0f),
        halfCols(static_cast<float>(s.cols - 1) / 2.0f),
        area(static_cast<float>(s.rows - 1) * static_cast<float>(s.cols - 1) / 4.0f) {}
  // The limits are exclusive: a position below rows - 1 still has a pixel under it, and one below
  // cols - 1 a pixel to its right, as the bilinear blend needs.
  float rowLimit, colLimit;
  float windowRowAt, windowColAt;
  float halfRows, halfCols, area;
};

// Columns first..count-1, one after the other, with no branch on where a
// position falls. A position without a sample (tested on the float values,
// so that one far outside or not a number never reaches an integer
// conversion) reads the first pixels held instead, and what it computes is
// dropped.
template <typename Sample, bool Gains>
inline __attribute__((always_inline)) void sampleColumns(const RowSource& s, const Sample* __restrict samples,
                                                         const float* __restrict rowAt,
                                                         const float* __restrict colAt, int first, int count,
                                                         float weightFloor, float* __restrict colour,
                                                         float* __restrict weight, float* __restrict best) {
  // Positions are tested against the whole picture, not the window held. The window must therefore
  // contain the pixel under every inside position together with its right and lower neighbours.
  const RowConstants k(s);
  const int windowRow = s.windowRow, windowCol = s.windowCol;
  const int stride = static_cast<int>(s.stride);
  const float g0 = s.gains[0], g1 = s.gains[1], g2 = s.gains[2];
  for (int j = first; j < count; ++j) {
    const float rowIn = rowAt[j], colIn = colAt[j];
    // Joined with & rather than && so that no comparison is skipped by a branch. Comparisons with
    // a NaN are false, which makes such a position count as outside.
    const bool inside = (rowIn >= 0.0f) & (rowIn < k.rowLimit) & (colIn >= 0.0f) & (colIn < k.colLimit);
    const float row = inside ? rowIn : k.windowRowAt;
    const float col = inside ? colIn : k.windowColAt;
    const int r = static_cast<int>(row);
    const int c = static_cast<int>(col);
    const float a = row - static_cast<float>(r);
    const float b = col - static_cast<float>(c);
    const float w00 = (1.0f - b) * (1.0f - a);
    const float w01 = b * (1.0f - a);
    const float w10 = (1.0f - b) * a;
    const float w11 = b * a;
    // Offset within the held window. With a window starting at row 10, column 20 and a stride of
    // 300, pixel (12, 25) lies at 2 * 300 + 5 * 3 = 615.
    const int p00 = (r - windowRow) * stride + (c - windowCol) * 3;
    const int p10 = p00 + stride;
    auto blend = [&](int ch, float g) {
      const float s00 = static_cast<float>(samples[p00 + ch]), s01 = static_cast<float>(samples[p00 + 3 + ch]);
      const float s10 = static_cast<float>(samples[p10 + ch]), s11 = static_cast<float>(samples[p10 + 3 + ch]);
      if constexpr (Gains) {
        return w00 * (s00 * g) + w01 * (s01 * g) + w10 * (s10 * g) + w11 * (s11 * g);
      } else {
        return w00 * s00 + w01 * s01 + w10 * s10 + w11 * s11;
      }
    };
    const float v0 = blend(0, g0), v1 = blend(1, g1), v2 = blend(2, g2);
    colour[3 * j] = inside ? v0 : 0.0f;
    colour[3 * j + 1] = inside ? v1 : 0.0f;
    colour[3 * j + 2] = inside ? v2 : 0.0f;
    // The tent is taken at the whole pixel r, c, not at the fractional position. In a 5 by 5
    // picture the half sizes are 2 and the area is 4, so pixel (1, 2) gets 1 * 2 / 4 = 0.5, the
    // centre gets 1 and row 0 gets 0, before weightFloor is added.
    const float wr = k.halfRows - std::fabs(static_cast<float>(r) - k.halfRows);
    const float wc = k.halfCols - std::fabs(static_cast<float>(c) - k.halfCols);
    const float w = wr * wc / k.area + weightFloor;
    weight[j] = inside ? w : 0.0f;
    const float previous = best[j];
    // best carries over from call to call, so the caller has to set it before the first source is
    // sampled. An outside column leaves it as it was.
    best[j] = inside & (w > previous) ? w : previous;
  }
}

template <bool Gains>
inline __attribute__((always_inline)) void sampleColumnsOf(const RowSource& s, const float* rowAt,
                                                           const float* colAt, int first, int count,
                                                           float weightFloor, float* colour, float* weight,
                                                           float* best) {
  // The sample type is settled here, once per call, so that the loop itself holds no test for it.
  // Without bytes, floats must be set.
  if (s.bytes) {
    sampleColumns<uint8_t, Gains>(s, s.bytes, rowAt, colAt, first, count, weightFloor, colour, weight, best);
  } else {
    sampleColumns<float, Gains>(s, s.floats, rowAt, colAt, first, count, weightFloor, colour, weight, best);
  }
}

using RowSampler = void (*)(const RowSource&, const float*, const float*, int, float, float*, float*, float*);

void sampleRowBase(const RowSource& s, const float* rowAt, const float* colAt, int count, float weightFloor,
                   float* colour, float* weight, float* best) {
  // Turns the run-time flag into a template argument, which keeps the gain multiplications out of
  // the loop when there are none.
  if (s.withGains) {
    sampleColumnsOf<true>(s, rowAt, colAt, 0, count, weightFloor, colour, weight, best);
  } else {
    sampleColumnsOf<false>(s, rowAt, colAt, 0, count, weightFloor, colour, weight, best);
  }
}

#ifdef SW_X86_LANES
// The target attribute lets these helpers use AVX-512 while the rest of the file is built for the
// base instruction set. They can be inlined only into functions that have that target too.
#define SW_AVX512 __attribute__((target("avx512f"), always_inline)) inline

// |x|: the sign bit cleared, as std::fabs does.
SW_AVX512 __m512 absolute(__m512 x) {
  return _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(x), _mm512_set1_epi32(0x7fffffff)));
}

// The byte at bit shift of every lane's word, as a float.
SW_AVX512 __m512 byteOf(__m512i word, unsigned shift) {
  return _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(word, shift), _mm512_set1_epi32(0xff)));
}

// What sixteen columns share, whatever the source holds: the limits and
// the tent in vectors, taken once per row.
struct LaneConstants {
  SW_AVX512 LaneConstants(const RowSource& s, float weightFloor) {
    const RowConstants k(s);
    rowLimit = _mm512_set1_ps(k.rowLimit);
    colLimit = _mm512_set1_ps(k.colLimit);
    windowRowAt = _mm512_set1_ps(k.windowRowAt);
    windowColAt = _mm512_set1_ps(k.windowColAt);
    halfRows = _mm512_set1_ps(k.halfRows);
    halfCols = _mm512_set1_ps(k.halfCols);
    area = _mm512_set1_ps(k.area);
    floor = _mm512_set1_ps(weightFloor);
    windowRow = _mm512_set1_epi32(s.windowRow);
    windowCol = _mm512_set1_epi32(s.windowCol);
    stride = _mm512_set1_epi32(static_cast<int>(s.stride));
  }
  __m512 rowLimit, colLimit, windowRowAt, windowColAt, halfRows, halfCols, area, floor;
  __m512i windowRow, windowCol, stride;
};

// Sixteen columns' positions as sampleColumns takes them: which have a
// sample, the pixel each falls in (as floats), the four bilinear weights,
// and the offset of each top-left pixel among the samples held.
struct ColumnLanes {
  __mmask16 inside;
  __m512 rf, cf, w00, w01, w10, w11;
  __m512i p00;
};

SW_AVX512 ColumnLanes columnLanes(const LaneConstants& k, const float* rowAt, const float* colAt) {
  const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
  const __m512 rowIn = _mm512_loadu_ps(rowAt), colIn = _mm512_loadu_ps(colAt);
  ColumnLanes l;
  l.inside = _mm512_cmp_ps_mask(rowIn, zero, _CMP_GE_OQ) & _mm512_cmp_ps_mask(rowIn, k.rowLimit, _CMP_LT_OQ) &
             _mm512_cmp_ps_mask(colIn, zero, _CMP_GE_OQ) & _mm512_cmp_ps_mask(colIn, k.colLimit, _CMP_LT_OQ);
  const __m512 row = _mm512_mask_blend_ps(l.inside, k.windowRowAt, rowIn);
  const __m512 col = _mm512_mask_blend_ps(l.inside, k.windowColAt, colIn);
  const __m512i r = _mm512_cvttps_epi32(row), c = _mm512_cvttps_epi32(col);
  l.rf = _mm512_cvtepi32_ps(r);
  l.cf = _mm512_cvtepi32_ps(c);
  const __m512 a = _mm512_sub_ps(row, l.rf), b = _mm512_sub_ps(col, l.cf);
  const __m512 notA = _mm512_sub_ps(one, a), notB = _mm512_sub_ps(one, b);
  l.w00 = _mm512_mul_ps(notB, notA);
  l.w01 = _mm512_mul_ps(b, notA);
  l.w10 = _mm512_mul_ps(notB, a);
  l.w11 = _mm512_mul_ps(b, a);
  l.p00 = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(r, k.windowRow), k.stride),
                           _mm512_mullo_epi32(_mm512_sub_epi32(c, k.windowCol), _mm512_set1_epi32(3)));
  return l;
}

// The sixteen columns' tent weights, and the largest weights they raise.
SW_AVX512 void storeTents(const LaneConstants& k, const ColumnLanes& l, float* weight, float* best) {
  const __m512 wr = _mm512_sub_ps(k.halfRows, absolute(_mm512_sub_ps(l.rf, k.halfRows)));
  const __m512 wc = _mm512_sub_ps(k.halfCols, absolute(_mm512_sub_ps(l.cf, k.halfCols)));
  const __m512 w = _mm512_add_ps(_mm512_div_ps(_mm512_mul_ps(wr, wc), k.area), k.floor);
  _mm512_storeu_ps(weight, _mm512_maskz_mov_ps(l.inside, w));
  const __m512 previous = _mm512_loadu_ps(best);
  const __mmask16 larger = l.inside & _mm512_cmp_ps_mask(w, previous, _CMP_GT_OQ);
  _mm512_storeu_ps(best, _mm512_mask_blend_ps(larger, previous, w));
}

// Sixteen columns of a byte source at a time. A pixel and its right
// neighbour are read as two 32-bit words, at the pixel and two bytes on
// (both within the two pixels, so nothing beyond them is read).
template <bool Gains>
__attribute__((target("avx512f"))) void sampleByteColumnsAvx512(const RowSource& s, const float* rowAt,
                                                                const float* colAt, int count, float weightFloor,
                                                                float* colour, float* weight, float* best) {
  const LaneConstants k(s, weightFloor);
  const __m512i two = _mm512_set1_epi32(2);
  const __m512 gains[3] = {_mm512_set1_ps(s.gains[0]), _mm512_set1_ps(s.gains[1]), _mm512_set1_ps(s.gains[2])};
  // Output channel c of 16 columns lies at 3 lane + c of 48 floats.
  alignas(64) static const int kInterleave[3][16] = {
      {0, 16, 32, 1, 17, 33, 2, 18, 34, 3, 19, 35, 4, 20, 36, 5},
      {21, 37, 6, 22, 38, 7, 23, 39, 8, 24, 40, 9, 25, 41, 10, 26},
      {42, 11, 27, 43, 12, 28, 44, 13, 29, 45, 14, 30, 46, 15, 31, 47}};
  int j = 0;
  for (; j + 16 <= count; j += 16) {
    const ColumnLanes l = columnLanes(k, rowAt + j, colAt + j);
    const __m512i p10 = _mm512_add_epi32(l.p00, k.stride);
    const __m512i top = _mm512_i32gather_epi32(l.p00, s.bytes, 1);
    const __m512i topRight = _mm512_i32gather_epi32(_mm512_add_epi32(l.p00, two), s.bytes, 1);
    const __m512i bottom = _mm512_i32gather_epi32(p10, s.bytes, 1);
    const __m512i bottomRight = _mm512_i32gather_epi32(_mm512_add_epi32(p10, two), s.bytes, 1);
    __m512 channel[3];
    for (int ch = 0; ch < 3; ++ch) {
      const unsigned shift = 8 * static_cast<unsigned>(ch);
      __m512 s00 = byteOf(top, shift), s01 = byteOf(topRight, shift + 8);
      __m512 s10 = byteOf(bottom, shift), s11 = byteOf(bottomRight, shift + 8);
      if constexpr (Gains) {
        s00 = _mm512_mul_ps(s00, gains[ch]);
        s01 = _mm512_mul_ps(s01, gains[ch]);
        s10 = _mm512_mul_ps(s10, gains[ch]);
        s11 = _mm512_mul_ps(s11, gains[ch]);
      }
      __m512 v = _mm512_add_ps(_mm512_mul_ps(l.w00, s00), _mm512_mul_ps(l.w01, s01));
      v = _mm512_add_ps(v, _mm512_mul_ps(l.w10, s10));
      v = _mm512_add_ps(v, _mm512_mul_ps(l.w11, s11));
      channel[ch] = _mm512_maskz_mov_ps(l.inside, v);
    }
    // Interleaved: channels 0 and 1 of the columns, then channel 2 added.
    for (int part = 0; part < 3; ++part) {
      const __m512i order = _mm512_load_si512(kInterleave[part]);
      // Indices below 32 pick from channels 0 and 1; 32 and up from channel
      // 2 (index - 32).
      const __m512 firstTwo = _mm512_permutex2var_ps(channel[0], order, channel[1]);
      const __mmask16 fromThird = _mm512_cmpge_epi32_mask(order, _mm512_set1_epi32(32));
      const __m512 third = _mm512_permutexvar_ps(_mm512_sub_epi32(order, _mm512_set1_epi32(32)), channel[2]);
      _mm512_storeu_ps(colour + 3 * j + 16 * part, _mm512_mask_blend_ps(fromThird, firstTwo, third));
    }
    storeTents(k, l, weight + j, best + j);
  }
  sampleColumns<uint8_t, Gains>(s, s.bytes, rowAt, colAt, j, count, weightFloor, colour, weight, best);
}

// Sixteen columns of a float source at a time: the positions, weights and
// tents in vectors as for bytes, then each column's four pixels read as
// runs of three floats (masked, so nothing beyond a pixel is read) and
// blended in the lanes of one small vector, channel by channel the very
// products and sums, in the same order, of the plain loop. Gathering the
// twelve samples of sixteen columns took longer than reading them one by
// one; these runs take a load each.
template <bool Gains>
__attribute__((target("avx512f,avx512vl"))) void sampleFloatColumnsAvx512(const RowSource& s, const float* rowAt,
                                                                         const float* colAt, int count,
                                                                         float weightFloor, float* colour,
                                                                         float* weight, float* best) {
  const LaneConstants k(s, weightFloor);
  const __m128 gains = _mm_setr_ps(s.gains[0], s.gains[1], s.gains[2], 0.0f);
  constexpr __mmask8 kPixel = 0x7;
  alignas(64) float w00s[16], w01s[16], w10s[16], w11s[16];
  alignas(64) int32_t offsets[16];
  int j = 0;
  for (; j + 16 <= count; j += 16) {
    const ColumnLanes l = columnLanes(k, rowAt + j, colAt + j);
    _mm512_store_ps(w00s, l.w00);
    _mm512_store_ps(w01s, l.w01);
    _mm512_store_ps(w10s, l.w10);
    _mm512_store_ps(w11s, l.w11);
    _mm512_store_si512(offsets, l.p00);
    for (int lane = 0; lane < 16; ++lane) {
      const float* top = s.floats + offsets[lane];
      const float* bottom = top + s.stride;
      __m128 s00 = _mm_maskz_loadu_ps(kPixel, top), s01 = _mm_maskz_loadu_ps(kPixel, top + 3);
      __m128 s10 = _mm_maskz_loadu_ps(kPixel, bottom), s11 = _mm_maskz_loadu_ps(kPixel, bottom + 3);
      if constexpr (Gains) {
        s00 = _mm_mul_ps(s00, gains);
        s01 = _mm_mul_ps(s01, gains);
        s10 = _mm_mul_ps(s10, gains);
        s11 = _mm_mul_ps(s11, gains);
      }
      __m128 v = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(w00s[lane]), s00), _mm_mul_ps(_mm_set1_ps(w01s[lane]), s01));
      v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(w10s[lane]), s10));
      v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(w11s[lane]), s11));
      const bool in = (l.inside >> lane) & 1;
      _mm_mask_storeu_ps(colour + 3 * (j + lane), kPixel, in ? v : _mm_setzero_ps());
    }
    storeTents(k, l, weight + j, best + j);
  }
  sampleColumns<float, Gains>(s, s.floats, rowAt, colAt, j, count, weightFloor, colour, weight, best);
}

__attribute__((target("avx512f"))) void sampleRowAvx512(const RowSource& s, const float* rowAt, const float* colAt,
                                                        int count, float weightFloor, float* colour, float* weight,
                                                        float* best) {
  // The float runs take 128-bit masked loads (AVX-512VL), which every
  // processor with AVX-512 but the first accelerator cards has.
  static const bool shortVectors = __builtin_cpu_supports("avx512vl");
  if (!s.bytes && !shortVectors) {
    sampleRowBase(s, rowAt, colAt, count, weightFloor, colour, weight, best);
  } else if (!s.bytes) {
    if (s.withGains) {
      sampleFloatColumnsAvx512<true>(s, rowAt, colAt, count, weightFloor, colour, weight, best);
    } else {
      sampleFloatColumnsAvx512<false>(s, rowAt, colAt, count, weightFloor, colour, weight, best);
    }
  } else if (s.withGains) {
    sampleByteColumnsAvx512<true>(s, rowAt, colAt, count, weightFloor, colour, weight, best);
  } else {
    sampleByteColumnsAvx512<false>(s, rowAt, colAt, count, weightFloor, colour, weight, best);
  }
}
#endif

// Does not ask whether the processor has the lanes; both callers check tapLanesSupported before
// requesting AVX-512, which would otherwise stop at an illegal instruction.
RowSampler samplerFor(TapLanes lanes) {
  switch (lanes) {
#ifdef SW_X86_LANES
    case TapLanes::Avx512:
      return sampleRowAvx512;
#endif
    default:
      return sampleRowBase;
  }
}

RowSampler widestSampler() {
  // The gathers need AVX-512; on narrower lanes the plain loop serves.
  if (tapLanesSupported(TapLanes::Avx512)) return samplerFor(TapLanes::Avx512);
  return samplerFor(TapLanes::Base);
}

}  // namespace

bool rowSamplingApplies(const WindowedImage& source) {
  // A side of one pixel has no second neighbour to blend with, and would make the tent's area zero
  // and its division invalid.
  if (source.channels != 3 || source.rows < 2 || source.cols < 2) return false;
  const int heldRows = source.bytes ? source.bytes->rows : source.image->rows;
  const int heldCols = source.bytes ? source.bytes->cols : source.image->cols;
  // The window held needs two rows and two columns as well: outside positions read its first pixel
  // and that pixel's right and lower neighbours.
  if (heldRows < 2 || heldCols < 2) return false;
  // The samples held are counted in 32 bits.
  const uint64_t held = static_cast<uint64_t>(heldRows) * static_cast<uint64_t>(heldCols) * 3;
  // The product is formed in 64 bits so that it cannot wrap before the test. A window of 20000 by
  // 30000 pixels holds 1.8 billion samples and passes; 30000 by 30000 holds 2.7 billion and does
  // not.
  return held < (uint64_t{1} << 31);
}

// Borrows the pixel storage, so the image behind source must outlive the RowSource and keep its
// buffer. The stride comes from the width held, while rows and cols are those of the whole
// picture, against which positions and the tent are measured. The three gains are copied.
RowSource rowSourceOf(const WindowedImage& source) {
  RowSource s;
  if (source.bytes) {
    s.bytes = source.bytes->data.data();
    s.stride = static_cast<std::ptrdiff_t>(source.bytes->cols) * 3;
  } else {
    s.floats = source.image->data.data();
    s.stride = static_cast<std::ptrdiff_t>(source.image->cols) * 3;
  }
  s.rows = source.rows;
  s.cols = source.cols;
  s.windowRow = source.firstRow;
  s.windowCol = source.firstCol;
  if (source.gains) {
    s.withGains = true;
    for (int ch = 0; ch < 3; ++ch) s.gains[ch] = source.gains[ch];
  }
  return s;
}

void sampleRowWith(TapLanes lanes, const RowSource& source, const float* rowAt, const float* colAt, int count,
                   float weightFloor, float* colour, float* weight, float* best) {
  // Lanes the processor lacks fall back to the plain loop instead of failing.
  samplerFor(tapLanesSupported(lanes) ? lanes : TapLanes::Base)(source, rowAt, colAt, count, weightFloor, colour,
                                                                 weight, best);
}

void sampleRow(const RowSource& source, const float* rowAt, const float* colAt, int count, float weightFloor,
               float* colour, float* weight, float* best) {
  // Chosen on the first call and kept for the rest of the run; the language makes this
  // initialisation happen once even when several threads arrive together.
  static const RowSampler widest = widestSampler();
  widest(source, rowAt, colAt, count, weightFloor, colour, weight, best);
}

}  // namespace sw

#ifdef SW_X86_LANES
#pragma GCC diagnostic pop
#endif
