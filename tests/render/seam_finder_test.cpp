#include "render/seam_finder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "render/max_flow.h"
#include "render/renderer.h"
#include "render_fixtures.h"

namespace sw {
namespace {

constexpr double kPiD = 3.14159265358979;
constexpr double kDegree = kPiD / 180;

TEST(MaxFlow, FindsTheMinimumCutOfASmallGraph) {
  // Source -> 0 (3), source -> 1 (2), 0 -> 1 (1), 0 -> 2 (3), 1 -> 3 (2),
  // 2 -> 3 (1), 2 -> sink (2), 3 -> sink (3): the classic example with
  // flow 5.
  MaxFlow graph(4);
  graph.addTerminals(0, 3, 0);
  graph.addTerminals(1, 2, 0);
  graph.addEdge(0, 1, 1, 0);
  graph.addEdge(0, 2, 3, 0);
  graph.addEdge(1, 3, 2, 0);
  graph.addEdge(2, 3, 1, 0);
  graph.addTerminals(2, 0, 2);
  graph.addTerminals(3, 0, 3);
  EXPECT_EQ(graph.solve(), 5);
  // Every arc out of the source is full: nothing but the source is on its
  // side.
  for (int node = 0; node < 4; ++node) EXPECT_FALSE(graph.sourceSide(node)) << node;
}

TEST(MaxFlow, CutsAChainAtItsWeakestLink) {
  // A chain of ten nodes from the source to the sink; link 6 -> 7 is the
  // weakest.
  const int64_t links[9] = {9, 8, 9, 7, 9, 8, 2, 9, 9};
  MaxFlow graph(10);
  graph.addTerminals(0, 100, 0);
  graph.addTerminals(9, 0, 100);
  for (int i = 0; i < 9; ++i) graph.addEdge(i, i + 1, links[i], links[i]);
  EXPECT_EQ(graph.solve(), 2);
  for (int node = 0; node < 10; ++node) EXPECT_EQ(graph.sourceSide(node), node <= 6) << node;
}

// Two photographs 30 degrees apart on the horizon, 240 x 320 pixels about
// 67 degrees wide, of the smooth fixture texture with a red square of 8 x 8
// degrees in the middle of their overlap: in the first at latitude 4..12
// degrees, in the second (it moved) at -12..-4 degrees, or at the same
// place when still (or nowhere).
enum class Square { Still, Moved, None };

ImageSet movedObjectSet(Square square) {
  std::vector<Camera> cameras = {testing::lookAtCamera(-15 * kDegree, 0.0, 240.0f, 240, 320),
                                 testing::lookAtCamera(15 * kDegree, 0.0, 240.0f, 240, 320)};
  ImageSet set = testing::viewSet(cameras, 240, 320);
  for (int k = 0; k < 2 && square != Square::None; ++k) {
    const double low = (k == 1 && square == Square::Moved) ? -12 : 4;
    const Camera& camera = cameras[k];
    Image& view = set.featureImages[k];
    for (int r = 0; r < view.rows; ++r)
      for (int c = 0; c < view.cols; ++c) {
        const double u = (r - 119.5) / camera.f, v = (c - 159.5) / camera.f;
        double d[3];
        for (int a = 0; a < 3; ++a) d[a] = camera.R.at(0, a) * u + camera.R.at(1, a) * v + camera.R.at(2, a);
        const double theta = std::atan2(d[1], d[2]) / kDegree;
        const double phi = std::atan2(-d[0], std::hypot(d[1], d[2])) / kDegree;
        if (std::fabs(theta) <= 4 && phi >= low && phi <= low + 8) {
          float* p = view.pixel(r, c);
          p[0] = 250.0f;
          p[1] = 20.0f;
          p[2] = 20.0f;
        }
      }
  }
  return set;
}

struct RedCount {
  long red = 0;         // the square's colour
  long ghosts = 0;      // pixels away from any red one that differ from the empty scene
  int components = 0;   // 8-connected groups of red pixels of 20 or more
};

RedCount countRed(const ByteImage& picture, const ByteImage& empty) {
  RedCount count;
  const int rows = picture.rows, cols = picture.cols;
  std::vector<char> red(static_cast<size_t>(rows) * cols, 0);
  auto at = [&](int r, int c) { return static_cast<size_t>(r) * cols + c; };
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const uint8_t* p = picture.pixel(r, c);
      if (p[0] > 235 && p[1] < 40 && p[2] < 40) red[at(r, c)] = 1;
    }
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      if (red[at(r, c)]) {
        ++count.red;
        continue;
      }
      const uint8_t* p = picture.pixel(r, c);
      const uint8_t* q = empty.pixel(r, c);
      int difference = 0;
      for (int ch = 0; ch < 3; ++ch) difference = std::max(difference, std::abs(p[ch] - q[ch]));
      if (difference < 24) continue;
      // The square's own border mixes it with the scene.
      bool near = false;
      for (int a = -2; a <= 2 && !near; ++a)
        for (int b = -2; b <= 2; ++b) {
          const int rr = r + a, cc = c + b;
          if (rr >= 0 && rr < rows && cc >= 0 && cc < cols && red[at(rr, cc)]) near = true;
        }
      if (!near) ++count.ghosts;
    }
  std::vector<char> seen(red.size(), 0);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      if (!red[at(r, c)] || seen[at(r, c)]) continue;
      std::vector<std::pair<int, int>> stack = {{r, c}};
      seen[at(r, c)] = 1;
      long size = 0;
      while (!stack.empty()) {
        const auto [y, x] = stack.back();
        stack.pop_back();
        ++size;
        for (int a = -1; a <= 1; ++a)
          for (int b = -1; b <= 1; ++b) {
            const int yy = y + a, xx = x + b;
            if (yy >= 0 && yy < rows && xx >= 0 && xx < cols && red[at(yy, xx)] && !seen[at(yy, xx)]) {
              seen[at(yy, xx)] = 1;
              stack.push_back({yy, xx});
            }
          }
      }
      if (size >= 20) ++count.components;
    }
  return count;
}

ByteImage renderSet(ImageSet set, BlendMode blend, SeamMethod seams, int memoryBudget = 805306368, int threads = 1,
                    bool best = false) {
  RenderOptions options;
  options.threads = threads;
  options.bestQuality = best;
  options.outputWidth = 400;
  options.blendMode = blend;
  options.seams = seams;
  options.renderMemoryBudget = static_cast<uint32_t>(memoryBudget);
  options.minBlockSize = 48;
  ByteImage output;
  ProgressReporter progress;
  std::ostringstream log;
  Renderer(options).render(output, set, progress, log);
  return output;
}

TEST(SeamFinder, AnObjectThatMovedAppearsOnceWholeWithoutAGhost) {
  for (BlendMode blend : {BlendMode::Linear, BlendMode::MultiBand}) {
    SCOPED_TRACE(static_cast<int>(blend));
    const ByteImage empty = renderSet(movedObjectSet(Square::None), blend, SeamMethod::Nearest);
    // The square's size when it stood still.
    const RedCount still = countRed(renderSet(movedObjectSet(Square::Still), blend, SeamMethod::Nearest), empty);
    ASSERT_EQ(still.components, 1);
    ASSERT_GT(still.red, 300);

    const ImageSet moved = movedObjectSet(Square::Moved);
    const RedCount nearest = countRed(renderSet(moved, blend, SeamMethod::Nearest), empty);
    const RedCount cut = countRed(renderSet(moved, blend, SeamMethod::GraphCut), empty);
    std::printf("blend %d: still %ld red; nearest seams %ld red in %d, %ld ghost pixels; graph cut %ld red in %d, "
                "%ld ghost pixels\n",
                static_cast<int>(blend), still.red, nearest.red, nearest.components, nearest.ghosts, cut.red,
                cut.components, cut.ghosts);
    // The nearest seam runs through the middle of the overlap, through both
    // places of the square.
    EXPECT_TRUE(nearest.components != 1 || nearest.ghosts > still.red / 4);
    EXPECT_EQ(cut.components, 1);
    EXPECT_NEAR(static_cast<double>(cut.red), static_cast<double>(still.red), 0.1 * still.red);
    EXPECT_LT(cut.ghosts, still.red / 50);
  }
}

TEST(SeamFinder, SeamsDoNotDependOnTheBlocks) {
  // The labels are found once for the whole output, so linear blending
  // (whose blocks need no margin) gives the same picture in one block and
  // in many. Multi-band blocks differ slightly at their margins already
  // with the nearest seams.
  const ImageSet set = movedObjectSet(Square::Moved);
  const ByteImage whole = renderSet(set, BlendMode::Linear, SeamMethod::GraphCut);
  const ByteImage blocks = renderSet(set, BlendMode::Linear, SeamMethod::GraphCut, 0);
  ASSERT_EQ(whole.data.size(), blocks.data.size());
  EXPECT_EQ(testing::differingSamples(whole, blocks), 0);
}

TEST(SeamFinder, BestGivesTheSamePictureOnAnyNumberOfThreads) {
  // The seams and the kernels run on one thread; the blurs keep their fixed
  // partition into row ranges.
  const ImageSet set = movedObjectSet(Square::Moved);
  for (BlendMode blend : {BlendMode::Linear, BlendMode::MultiBand}) {
    SCOPED_TRACE(static_cast<int>(blend));
    const ByteImage one = renderSet(set, blend, SeamMethod::Nearest, 805306368, 1, true);
    const ByteImage three = renderSet(set, blend, SeamMethod::Nearest, 805306368, 3, true);
    EXPECT_EQ(one.data, three.data);
  }
}

}  // namespace
}  // namespace sw
