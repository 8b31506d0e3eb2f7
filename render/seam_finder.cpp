/*
 * Gives each cell of a reduced copy of the output grid to one photograph. findSeams shrinks every
 * panorama photograph to grey values and weights on that grid, labels each cell with the heaviest
 * one, then lets cutPair rework the labels in place, pair after pair, so a later pair starts from
 * the borders the earlier ones left. Labels are positions in panoramaImages, while gains and
 * exposure fields are indexed by image number. SeamLabels::share turns the finished labels back
 * into a fraction at output resolution.
 */
#include "render/seam_finder.h"

#include <algorithm>
#include <cmath>

#include "camera/camera.h"
#include "render/max_flow.h"
#include "render/tent_weight.h"
#include "render/warping.h"

namespace sw {
namespace {

// Grey value of one photograph on the reduced grid, below 0 where it has no
// sample, and the weight it would have there.
struct ReducedView {
  std::vector<float> grey;
  // 0 wherever grey is below 0, so the first labelling cannot choose a photograph without a usable
  // sample.
  std::vector<float> weight;
};

constexpr float kNoSample = -1.0f;

// k is the image number, not the panorama position. The source is prepared and corrected first,
// then projected cell by cell, and finally its sampled area is shrunk by one cell.
ReducedView sampleReduced(const ImageSet& images, int k, const ImageFootprint& footprint, const SeamLabels& seams,
                          const PanoramaExtent& extent, float thetaStep, float phiStep, const RenderOptions& options,
                          const ChannelGains& gains, const ExposureFields* exposure) {
  // Scaling the projected size makes the source get prepared for the reduced grid rather than for
  // the full output.
  ImageFootprint reduced = footprint;
  reduced.projectedRows *= seams.scale;
  reduced.projectedCols *= seams.scale;
  Camera camera = images.cameras[k];
  RenderOptions area = options;
  area.resample = ResampleMethod::Lanczos;  // reduction by area, no blur
  Image source;
  prepareSourceImage(source, camera, k, reduced, images, area);
  // Exposure fields replace the gains altogether: when they are given but have no entry for k, the
  // photograph stays uncorrected.
  if (exposure) {
    if (static_cast<size_t>(k) < exposure->size())
      applyExposureField(source, camera.pixelTransform, images.cameras[k].pixelTransform, (*exposure)[k]);
  } else if (static_cast<size_t>(k) < gains.size() && !gains[k].empty()) {
    applyChannelGains(source, gains[k]);
  }
  // Built after prepareSourceImage, which is handed this copy of the camera along with the source;
  // the projection has to match the prepared pixels.
  const Matrix projection = projectionMatrix(camera);
  const float* m = projection.data();  // column-major

  const size_t cells = static_cast<size_t>(seams.rows) * seams.cols;
  ReducedView view;
  view.grey.assign(cells, kNoSample);
  view.weight.assign(cells, 0.0f);
  const int channels = source.channels;
  float sample[4];
  for (int i = 0; i < seams.rows; ++i) {
    // Cell centres are mapped to output coordinates: at scale 0.5, cells 0 and 1 land on output
    // rows 0.5 and 2.5. share applies the inverse, so both must change together.
    const float outRow = (static_cast<float>(i) + 0.5f) / seams.scale - 0.5f;
    const float phi = extent.phiMax + outRow * phiStep;
    for (int j = 0; j < seams.cols; ++j) {
      const float outCol = (static_cast<float>(j) + 0.5f) / seams.scale - 0.5f;
      const float theta = extent.thetaMin + outCol * thetaStep;
      const float x = -std::sin(phi), y = std::sin(theta) * std::cos(phi), z = std::cos(theta) * std::cos(phi);
      const float w = m[2] * x + m[5] * y + m[8] * z;
      // Directions behind the camera are dropped before the division; written this way the test
      // rejects NaN too.
      if (!(w > 0.0f)) continue;
      const float row = (m[0] * x + m[3] * y + m[6] * z) / w;
      const float col = (m[1] * x + m[4] * y + m[7] * z) / w;
      if (!sampleBilinear(source, row, col, sample)) continue;
      float sum = 0.0f;
      // A single-channel source has its one sample added three times, so the mean below is that
      // sample.
      for (int ch = 0; ch < 3; ++ch) sum += sample[std::min(ch, channels - 1)];
      const size_t c = static_cast<size_t>(i) * seams.cols + j;
      view.grey[c] = sum / 3.0f;
      // The tiny addition keeps a sampled cell above 0 even where the tent weight is 0, since
      // labelling accepts only positive weights.
      view.weight[c] =
          tentWeight(static_cast<int>(row), static_cast<int>(col), source.rows, source.cols) + 0.000001f;
    }
  }
  // A reduced pixel is given to a photograph only when its neighbours are
  // sampled too, so that every output pixel it covers has a sample.
  std::vector<float> eroded = view.grey;
  for (int i = 0; i < seams.rows; ++i)
    for (int j = 0; j < seams.cols; ++j) {
      const size_t c = static_cast<size_t>(i) * seams.cols + j;
      // Tests read view.grey while results go to the copy, so one ring of cells is removed; in
      // place, each rejected cell would reject the next. Neighbours beyond the grid do not count
      // as unsampled.
      const bool edge = (i > 0 && view.grey[c - seams.cols] < 0.0f) ||
                        (i + 1 < seams.rows && view.grey[c + seams.cols] < 0.0f) ||
                        (j > 0 && view.grey[c - 1] < 0.0f) || (j + 1 < seams.cols && view.grey[c + 1] < 0.0f);
      if (edge) eroded[c] = kNoSample;
    }
  for (size_t c = 0; c < cells; ++c)
    if (eroded[c] < 0.0f) view.weight[c] = 0.0f;
  view.grey = std::move(eroded);
  return view;
}

// Relabels the cells labelled a or b that both photographs sample by a
// minimum cut between them.
void cutPair(SeamLabels& seams, const ReducedView& va, const ReducedView& vb, int a, int b, int guard) {
  const int rows = seams.rows, cols = seams.cols;
  const size_t cells = static_cast<size_t>(rows) * cols;
  // node gives a cell's index in region, or -1 outside it; region maps the index back to the cell.
  std::vector<int> node(cells, -1);
  std::vector<size_t> region;
  for (size_t c = 0; c < cells; ++c) {
    const int l = seams.labels[c];
    // Cells held by a third photograph stay out, as do those that just one of the pair samples.
    // The latter keep their label and act as fixed borders.
    if ((l == a || l == b) && va.grey[c] >= 0.0f && vb.grey[c] >= 0.0f) {
      node[c] = static_cast<int>(region.size());
      region.push_back(c);
    }
  }
  if (region.empty()) return;
  // Costs in whole grey levels (the cut is then exact and the same on
  // every machine), the largest difference within guard cells: a seam then
  // keeps that far from what differs, beyond the reach of the blending.
  std::vector<int64_t> spread(cells, 0);
  for (const size_t c : region) spread[c] = std::lround(std::fabs(va.grey[c] - vb.grey[c]));
  if (guard > 0) {
    // The square maximum is taken along rows, then along columns, each pass reading one buffer and
    // writing the other. With guard 1, a difference of 40 at (5, 5) spreads over rows 4 to 6 and
    // columns 4 to 6.
    std::vector<int64_t> across(cells, 0);
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) {
        int64_t m = 0;
        for (int k = std::max(0, j - guard); k <= std::min(cols - 1, j + guard); ++k)
          m = std::max(m, spread[static_cast<size_t>(i) * cols + k]);
        across[static_cast<size_t>(i) * cols + j] = m;
      }
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) {
        int64_t m = 0;
        for (int k = std::max(0, i - guard); k <= std::min(rows - 1, i + guard); ++k)
          m = std::max(m, across[static_cast<size_t>(k) * cols + j]);
        spread[static_cast<size_t>(i) * cols + j] = m;
      }
  }
  auto difference = [&](size_t c) { return spread[c]; };
  MaxFlow graph(static_cast<int>(region.size()));
  bool touchesA = false, touchesB = false;
  for (size_t index = 0; index < region.size(); ++index) {
    const size_t c = region[index];
    const int i = static_cast<int>(c / cols), j = static_cast<int>(c % cols);
    const int64_t dc = difference(c);
    int64_t fromSource = 0, toSink = 0;
    // Right and lower neighbours must come first: the n < 2 test below relies on this order to add
    // each edge once.
    const int neighbours[4][2] = {{i, j + 1}, {i + 1, j}, {i, j - 1}, {i - 1, j}};
    for (int n = 0; n < 4; ++n) {
      const int ni = neighbours[n][0], nj = neighbours[n][1];
      if (ni < 0 || ni >= rows || nj < 0 || nj >= cols) continue;
      const size_t q = static_cast<size_t>(ni) * cols + nj;
      if (node[q] >= 0) {
        // Each pair of neighbours once, from its left or upper cell.
        if (n < 2) {
          // Differences 3 and 5 cost 9 to separate, in either direction; two cells that agree
          // still cost 1.
          const int64_t cost = dc + difference(q) + 1;
          graph.addEdge(static_cast<int>(index), node[q], cost, cost);
        }
      } else if (seams.labels[q] == a) {
        // A fixed neighbour is charged as if its difference equalled this cell's: 3 gives 7. The
        // price is finite, so a cell beside a's border may still go to b. Neighbours with another
        // label, or none, add nothing.
        fromSource += 2 * dc + 1;
        touchesA = true;
      } else if (seams.labels[q] == b) {
        toSink += 2 * dc + 1;
        touchesB = true;
      }
    }
    if (fromSource > 0 || toSink > 0) graph.addTerminals(static_cast<int>(index), fromSource, toSink);
  }
  // Without a border on both sides there is nothing to cut: the labels of
  // the closest centres stay.
  if (!touchesA || !touchesB) return;
  graph.solve();
  // The source stands for a and the sink for b, as the terminals were added. Both photographs
  // sample every region cell, so either label is valid.
  for (size_t index = 0; index < region.size(); ++index)
    seams.labels[region[index]] = static_cast<int16_t>(graph.sourceSide(static_cast<int>(index)) ? a : b);
}

}  // namespace

// Needs non-empty labels. At scale 0.5, output row 2 falls at 0.75, so reduced row 1 counts for
// 0.75 and row 0 for 0.25. Clamping repeats the outermost cells at the edges. Cells labelled -1
// count for no photograph, so the shares at a pixel can add up to less than 1.
float SeamLabels::share(int p, int row, int col) const {
  const float y = std::clamp((static_cast<float>(row) + 0.5f) * scale - 0.5f, 0.0f, static_cast<float>(rows - 1));
  const float x = std::clamp((static_cast<float>(col) + 0.5f) * scale - 0.5f, 0.0f, static_cast<float>(cols - 1));
  const int r0 = std::min(static_cast<int>(y), rows - 1), c0 = std::min(static_cast<int>(x), cols - 1);
  const int r1 = std::min(r0 + 1, rows - 1), c1 = std::min(c0 + 1, cols - 1);
  const float fy = y - static_cast<float>(r0), fx = x - static_cast<float>(c0);
  auto is = [&](int r, int c) { return at(r, c) == p ? 1.0f : 0.0f; };
  return (1.0f - fy) * ((1.0f - fx) * is(r0, c0) + fx * is(r0, c1)) + fy * ((1.0f - fx) * is(r1, c0) + fx * is(r1, c1));
}

// footprints must run parallel to panoramaImages. Without photographs, or with a side under 2
// pixels, the labels come back empty, which also keeps the step divisions below from dividing by
// 0.
SeamLabels findSeams(const ImageSet& images, const std::vector<ImageFootprint>& footprints,
                     const PanoramaExtent& extent, int width, int height, const RenderOptions& options,
                     const ChannelGains& gains, const ExposureFields* exposure) {
  SeamLabels seams;
  const std::vector<int>& pano = images.panoramaImages;
  const int n = static_cast<int>(pano.size());
  if (n == 0 || width < 2 || height < 2) return seams;
  const double pixels = static_cast<double>(width) * height;
  // A 4000 x 2000 picture gets scale about 0.1225, hence 490 columns and 245 rows; small pictures
  // stay at 1.
  seams.scale = static_cast<float>(std::min(1.0, std::sqrt(kSeamPixels / pixels)));
  seams.rows = std::max(2, static_cast<int>(std::ceil(height * static_cast<double>(seams.scale))));
  seams.cols = std::max(2, static_cast<int>(std::ceil(width * static_cast<double>(seams.scale))));
  const float thetaStep = (extent.thetaMax - extent.thetaMin) / static_cast<float>(width - 1);
  const float phiStep = (extent.phiMin - extent.phiMax) / static_cast<float>(height - 1);

  // How far (in reduced pixels) the blending carries one photograph over
  // the seam: the blurred masks of multi-band blending, or the
  // interpolated shares of linear blending.
  int guard = 1;
  // With sigma 5, 5 bands and scale 0.12 the reach is 2 x 5 x 2 x 0.12 = 2.4, rounded up to 3,
  // plus 1: guard 4.
  if (options.blendMode == BlendMode::MultiBand)
    guard = static_cast<int>(std::ceil(2.0 * options.blendSigma * std::sqrt(std::max(1, options.blendBands - 1)) *
                                       seams.scale)) + 1;

  std::vector<ReducedView> views;
  views.reserve(n);
  for (int p = 0; p < n; ++p)
    views.push_back(
        sampleReduced(images, pano[p], footprints[p], seams, extent, thetaStep, phiStep, options, gains, exposure));

  const size_t cells = static_cast<size_t>(seams.rows) * seams.cols;
  seams.labels.assign(cells, -1);
  // The strict comparison leaves cells without any positive weight at -1 and gives ties to the
  // earlier position.
  for (size_t c = 0; c < cells; ++c) {
    float best = 0.0f;
    for (int p = 0; p < n; ++p)
      if (views[p].weight[c] > best) {
        best = views[p].weight[c];
        seams.labels[c] = static_cast<int16_t>(p);
      }
  }
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b) cutPair(seams, views[a], views[b], a, b, guard);
  return seams;
}

}  // namespace sw
