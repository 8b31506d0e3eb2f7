#include "camera/initial_estimates.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/camera/synthetic_matches.h"

namespace sw {
namespace {

using testing::rotationAngleBetween;
using testing::SyntheticView;
using testing::syntheticMatches;

struct PairCase {
  const char* name;
  SyntheticView a, b;
};

// Turns about the vertical (rotationX here), up and down and about the
// view, wide and long lenses, portrait and landscape pictures.
std::vector<PairCase> pairs() {
  return {
      {"landscape, 20 degrees apart", {Matrix::identity(3), 500.0f, 480, 640},
       {rotationX(0.35f), 500.0f, 480, 640}},
      {"portrait, 35 degrees apart with roll and pitch",
       {Matrix::identity(3), 500.0f, 768, 576},
       {multiply(rotationZ(0.05f), multiply(rotationY(0.04f), rotationX(0.61f))), 500.0f, 768, 576}},
      {"90 degree lens, 60 degrees apart", {Matrix::identity(3), 320.0f, 480, 640},
       {rotationX(1.05f), 320.0f, 480, 640}},
      {"long lens, 3 degrees apart", {Matrix::identity(3), 1200.0f, 300, 400},
       {rotationX(0.052f), 1200.0f, 300, 400}},
  };
}

TEST(RotationFromCorrespondences, TurnsTheFirstCameraOntoTheSecond) {
  for (const PairCase& c : pairs()) {
    SCOPED_TRACE(c.name);
    const MatchTable table = syntheticMatches({c.a, c.b}, 300, 200, 5u);
    ASSERT_GT(table.counts[0][1], 20);
    const Matrix q = rotationFromCorrespondences(table.matches[0][1], table.counts[0][1], c.a.f, c.b.f);
    // R_b = Q R_a.
    EXPECT_LT(rotationAngleBetween(multiply(q, c.a.R), c.b.R), 2e-6);
    const Matrix back = rotationFromCorrespondences(table.matches[1][0], table.counts[1][0], c.b.f, c.a.f);
    EXPECT_LT(rotationAngleBetween(multiply(back, c.b.R), c.a.R), 2e-6);
  }
  const MatchTable none(2);
  EXPECT_EQ(rotationFromCorrespondences(none.matches[0][1], 0, 500.0f, 500.0f), Matrix::identity(3));
}

// Starting half as large or twice as large (a focal length from the image
// size is often that far off), the pair's own geometry finds the true one.
TEST(FocalFromCorrespondences, FindsTheSharedFocalLengthFromFarOff) {
  for (const PairCase& c : pairs()) {
    if (c.a.f > 1000.0f) continue;  // a long lens barely tells its focal length: next test
    for (const float start : {0.5f * c.a.f, 2.0f * c.a.f}) {
      SCOPED_TRACE(std::string(c.name) + ", start " + std::to_string(start));
      const MatchTable exact = syntheticMatches({c.a, c.b}, 300, 200, 7u);
      EXPECT_NEAR(c.a.f, focalFromCorrespondences(exact.matches[0][1], exact.counts[0][1], start), 1e-3f * c.a.f);
      const MatchTable noisy = syntheticMatches({c.a, c.b}, 300, 200, 7u, false, 0.5);
      EXPECT_NEAR(c.a.f, focalFromCorrespondences(noisy.matches[0][1], noisy.counts[0][1], start), 0.03f * c.a.f);
    }
  }
}

// Where the correspondences cannot tell focal lengths apart (a long lens
// with noisy points started near its focal length, or no points at all),
// the start is kept instead of a value the noise chose; started far off,
// even that pair moves towards the truth.
TEST(FocalFromCorrespondences, KeepsTheStartWhereThePairCannotTell) {
  const MatchTable none(2);
  EXPECT_EQ(focalFromCorrespondences(none.matches[0][1], 0, 400.0f), 400.0f);
  const SyntheticView a{Matrix::identity(3), 4000.0f, 300, 400};
  const SyntheticView b{rotationX(0.02f), 4000.0f, 300, 400};
  const MatchTable noisy = syntheticMatches({a, b}, 300, 200, 9u, false, 1.0);
  ASSERT_GT(noisy.counts[0][1], 20);
  EXPECT_EQ(focalFromCorrespondences(noisy.matches[0][1], noisy.counts[0][1], 4400.0f), 4400.0f);
  const float fromFarOff = focalFromCorrespondences(noisy.matches[0][1], noisy.counts[0][1], 400.0f);
  EXPECT_GT(fromFarOff, 1000.0f);
  EXPECT_LE(fromFarOff, 1600.0f);
}

}  // namespace
}  // namespace sw
