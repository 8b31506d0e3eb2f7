#include "features/detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "features/kd_tree.h"
#include "synthetic_scene.h"

namespace sw {
namespace {

TEST(Detector, TooSmallOrFlatImagesHaveNoFeatures) {
  struct Case {
    int rows, cols, startMode;
    bool flat;
  };
  // 27 x 27 in mode 2 builds a single level (the next would have 18 rows),
  // and detection needs a level on each side. 14 x 14 doubled is 26 x 26:
  // no level at all.
  const Case cases[] = {{27, 27, 2, false}, {14, 14, 0, false}, {14, 40, 1, false},
                        {100, 100, 2, true}, {60, 70, 0, true},  {60, 70, 1, true}};
  for (const Case& c : cases) {
    FeaturePool pool;
    const std::vector<test::Spot> spots = {{c.rows / 2.0, c.cols / 2.0, 3, 3, 0, 100}};
    LevelImage* image = c.flat ? test::makeImage(pool, c.rows, c.cols, [](int, int) { return 77.0; })
                               : test::drawScene(pool, c.rows, c.cols, spots, [](int r, int col, double& y, double& x) {
                                   y = r;
                                   x = col;
                                 });
    EXPECT_EQ(detectFeatures(*image, c.startMode, pool), nullptr)
        << c.rows << "x" << c.cols << " mode " << c.startMode;
  }
}

// Start modes 1 and 3 build the same pyramid as modes 0 and 2 but do not
// store their first level, so detection starts one level later. Keypoints
// are prepended as they are found, so the later start yields exactly the
// leading part of the earlier one's list.
TEST(Detector, LaterStartModeDropsOnlyTheFinestSearchedLevel) {
  FeaturePool pool;
  const auto spots = test::randomSpots(40, 150, 130, 17);
  LevelImage* image = test::drawScene(pool, 150, 130, spots, [](int r, int c, double& y, double& x) {
    y = r;
    x = c;
  });
  for (const auto& [full, later] : {std::pair{0, 1}, std::pair{2, 3}}) {
    const Keypoint* all = detectFeatures(*image, full, pool);
    const Keypoint* fewer = detectFeatures(*image, later, pool);
    const int allCount = countKeypoints(all);
    const int fewerCount = countKeypoints(fewer);
    ASSERT_GT(fewerCount, 0) << later;
    EXPECT_GT(allCount, fewerCount) << later;
    for (const Keypoint* k = fewer; k; k = k->next, all = all->next) {
      EXPECT_EQ(k->row, all->row);
      EXPECT_EQ(k->col, all->col);
      EXPECT_EQ(k->scale, all->scale);
      EXPECT_EQ(k->orientation, all->orientation);
      EXPECT_EQ(std::vector<uint8_t>(k->descriptor, k->descriptor + kDescriptorLength),
                std::vector<uint8_t>(all->descriptor, all->descriptor + kDescriptorLength));
    }
  }
}

TEST(Detector, InputIsNotModified) {
  FeaturePool pool;
  const auto spots = test::randomSpots(12, 90, 90, 3);
  LevelImage* image = test::drawScene(pool, 90, 90, spots, [](int r, int c, double& y, double& x) {
    y = r;
    x = c;
  });
  LevelImage* copy = copyLevelImage(pool, *image, kKeypointPool);
  ASSERT_NE(detectFeatures(*image, 0, pool), nullptr);
  for (int r = 0; r < 90; ++r)
    for (int c = 0; c < 90; ++c) ASSERT_EQ(image->at(r, c), copy->at(r, c));
}

// A single round spot of known sigma: the strongest feature sits on it, in
// the input's pixel frame whatever the start mode, with a scale that grows
// in proportion to the spot.
TEST(Detector, GaussianSpotsAreFoundAtTheirPositionAndScale) {
  struct Case {
    double sigma;
    int startMode;
  };
  const Case cases[] = {{2.5, 2}, {3.75, 2}, {5.6, 2}, {8.4, 2}, {2.5, 1}, {3.75, 1}, {2.5, 0}, {3.75, 0}};
  std::vector<double> ratios;
  for (const Case& c : cases) {
    FeaturePool pool;
    const int size = static_cast<int>(24 * c.sigma) + 40;
    const double centreRow = size / 2.0 + 0.3, centreCol = size / 2.0 - 0.4;
    const std::vector<test::Spot> spots = {{centreRow, centreCol, c.sigma, c.sigma, 0, 120}};
    LevelImage* image = test::drawScene(pool, size, size, spots, [](int r, int col, double& y, double& x) {
      y = r;
      x = col;
    });
    Keypoint* head = detectFeatures(*image, c.startMode, pool);
    ASSERT_NE(head, nullptr) << c.sigma << " mode " << c.startMode;
    const Keypoint* best = head;
    for (const Keypoint* k = head; k; k = k->next)
      if (std::fabs(k->contrast) > std::fabs(best->contrast)) best = k;
    EXPECT_NEAR(best->row, centreRow, 0.35 * c.sigma) << c.sigma << " mode " << c.startMode;
    EXPECT_NEAR(best->col, centreCol, 0.35 * c.sigma) << c.sigma << " mode " << c.startMode;
    EXPECT_GT(best->contrast, 0) << "a bright spot is a positive difference";
    ratios.push_back(best->scale / c.sigma);
  }
  for (double ratio : ratios) {
    EXPECT_NEAR(ratio, ratios[0], 0.25 * ratios[0]) << "scale must follow the spot's sigma";
    EXPECT_GT(ratio, 0.5);
    EXPECT_LT(ratio, 2.0);
  }
}

// Features of a scene and of the same scene transformed; for every feature
// of the first with a counterpart (same place after the transform, similar
// scale), whether its nearest descriptor among the counterparts' image is
// the counterpart.
struct Correspondence {
  int withCounterpart = 0;
  int nearestIsCounterpart = 0;
};

template <typename MapPoint>
Correspondence compareFeatures(Keypoint* a, Keypoint* b, double scaleFactor, MapPoint map) {
  Correspondence result;
  for (Keypoint* f = a; f; f = f->next) {
    double row, col;
    map(f->row, f->col, row, col);
    const double tolerance = 1.0 * scaleFactor;
    float counterpartDistance = 1e9f;
    float otherDistance = 1e9f;
    for (Keypoint* g = b; g; g = g->next) {
      const float d = descriptorDistance(*f, *g);
      const bool same = std::hypot(g->row - row, g->col - col) < tolerance &&
                        std::fabs(g->scale / (f->scale * scaleFactor) - 1) < 0.2;
      if (same) {
        counterpartDistance = std::min(counterpartDistance, d);
      } else {
        otherDistance = std::min(otherDistance, d);
      }
    }
    if (counterpartDistance < 1e9f) {
      ++result.withCounterpart;
      if (counterpartDistance < otherDistance) ++result.nearestIsCounterpart;
    }
  }
  return result;
}

TEST(Detector, DescriptorsSurviveAQuarterTurn) {
  FeaturePool pool;
  const int rows = 121, cols = 151;  // odd sizes keep the odd-pixel grid in place
  const auto spots = test::randomSpots(30, rows, cols, 11);
  LevelImage* upright = test::drawScene(pool, rows, cols, spots, [](int r, int c, double& y, double& x) {
    y = r;
    x = c;
  });
  // Turned clockwise: pixel (r, c) of the turned image shows (rows-1-c, r).
  LevelImage* turned = test::drawScene(pool, cols, rows, spots, [&](int r, int c, double& y, double& x) {
    y = rows - 1 - c;
    x = r;
  });
  Keypoint* a = detectFeatures(*upright, 2, pool);
  Keypoint* b = detectFeatures(*turned, 2, pool);
  const Correspondence result = compareFeatures(a, b, 1.0, [&](double r, double c, double& y, double& x) {
    y = c;
    x = rows - 1 - r;
  });
  ASSERT_GE(countKeypoints(a), 20);
  EXPECT_GE(result.withCounterpart, countKeypoints(a) / 2);
  EXPECT_GE(result.nearestIsCounterpart, 0.8 * result.withCounterpart)
      << result.nearestIsCounterpart << " of " << result.withCounterpart;
}

TEST(Detector, DescriptorsSurviveAZoomByOneAndAHalf) {
  FeaturePool pool;
  const int rows = 120, cols = 150;
  const double zoom = 1.5;
  const auto spots = test::randomSpots(30, rows, cols, 5);
  LevelImage* small = test::drawScene(pool, rows, cols, spots, [](int r, int c, double& y, double& x) {
    y = r;
    x = c;
  });
  LevelImage* large = test::drawScene(pool, static_cast<int>(rows * zoom), static_cast<int>(cols * zoom), spots,
                                      [&](int r, int c, double& y, double& x) {
                                        y = r / zoom;
                                        x = c / zoom;
                                      });
  Keypoint* a = detectFeatures(*small, 2, pool);
  Keypoint* b = detectFeatures(*large, 2, pool);
  const Correspondence result = compareFeatures(a, b, zoom, [&](double r, double c, double& y, double& x) {
    y = r * zoom;
    x = c * zoom;
  });
  ASSERT_GE(countKeypoints(a), 20);
  EXPECT_GE(result.withCounterpart, countKeypoints(a) / 3);
  EXPECT_GE(result.nearestIsCounterpart, 0.8 * result.withCounterpart)
      << result.nearestIsCounterpart << " of " << result.withCounterpart;
}

TEST(Detector, KeypointsAreCompleteAndInsideTheImage) {
  // Every keypoint carries a descriptor and finite fields inside the image.
  FeaturePool pool;
  const auto spots = test::randomSpots(20, 100, 100, 9);
  LevelImage* image = test::drawScene(pool, 100, 100, spots, [](int r, int c, double& y, double& x) {
    y = r;
    x = c;
  });
  Keypoint* head = detectFeatures(*image, 1, pool);
  ASSERT_NE(head, nullptr);
  for (const Keypoint* k = head; k; k = k->next) {
    ASSERT_NE(k->descriptor, nullptr);
    EXPECT_TRUE(std::isfinite(k->row) && std::isfinite(k->col) && std::isfinite(k->scale));
    EXPECT_GE(k->row, 0);
    EXPECT_LT(k->row, 100);
    EXPECT_GE(std::fabs(k->contrast), 0.02);
    EXPECT_GE(k->orientation, -M_PI);
    EXPECT_LT(k->orientation, M_PI);
  }
}

// A photograph described while other workers stand idle hands runs of rows
// to them: every start mode must give the very same list, in the same
// order, as one thread, with every field and descriptor byte equal.
TEST(Detector, IdleWorkersGiveTheSameKeypointsInTheSameOrder) {
  FeaturePool scenePool;
  const int rows = 181, cols = 263;  // many runs of rows, the last one short
  const auto spots = test::randomSpots(160, rows, cols, 21);
  const LevelImage* image = test::drawScene(scenePool, rows, cols, spots, [](int r, int c, double& y, double& x) {
    y = r;
    x = c;
  });
  for (const int startMode : {0, 1, 2, 3}) {
    FeaturePool onePool;
    FeatureDetector one(onePool);
    const Keypoint* expected = one.detect(*image, startMode);
    ASSERT_GE(countKeypoints(expected), 40) << "mode " << startMode;
    for (const int threads : {2, 3, 8}) {
      SCOPED_TRACE(::testing::Message() << "mode " << startMode << ", " << threads << " threads");
      FeaturePool pool;
      FeatureDetector detector(pool);
      detector.setPassThreads([threads] { return threads; });
      const Keypoint* a = expected;
      const Keypoint* b = detector.detect(*image, startMode);
      EXPECT_EQ(countKeypoints(b), countKeypoints(expected));
      for (; a && b; a = a->next, b = b->next) {
        EXPECT_EQ(a->row, b->row);
        EXPECT_EQ(a->col, b->col);
        EXPECT_EQ(a->scale, b->scale);
        EXPECT_EQ(a->orientation, b->orientation);
        EXPECT_EQ(a->contrast, b->contrast);
        EXPECT_TRUE(std::equal(a->descriptor, a->descriptor + kDescriptorLength, b->descriptor));
      }
    }
  }
}

// The feature stage decides how many photographs to describe at once from
// this bound before decoding any: what the pool really holds (the grey
// image, every level and the blur scratch) must never exceed it, in every
// start mode, for tall and wide images, and it must not be so loose that it
// would cost the run its parallel work.
TEST(Detector, PoolBoundHoldsWhatDetectionTakesAndLittleMore) {
  struct Case {
    int rows, cols, startMode;
  };
  const Case cases[] = {{300, 400, 2}, {400, 300, 0}, {333, 250, 1}, {250, 333, 3}, {900, 60, 2},
                        {60, 900, 0},  {27, 27, 2},   {14, 40, 1},   {640, 480, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " mode " << c.startMode);
    FeaturePool pool;
    LevelImage* grey = allocateLevelImage(pool, c.rows, c.cols, kImagePool);
    for (int r = 0; r < c.rows; ++r)
      for (int col = 0; col < c.cols; ++col) grey->at(r, col) = static_cast<float>((r * 7 + col * 3) % 256);
    FeatureDetector detector(pool);
    detector.detect(*grey, c.startMode);
    const size_t held = pool.heldBytes(kImagePool) + pool.heldBytes(kScratchPool);
    const size_t bound = detectionPoolBound(c.rows, c.cols, c.startMode);
    EXPECT_LE(held, bound);
    EXPECT_LE(bound, held + held / 16 + (1u << 19));
  }
}

}  // namespace
}  // namespace sw
