#include "features/orientation_descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "features/lookup_tables.h"
#include "synthetic_scene.h"

namespace sw {
namespace {

TEST(OrientationHistogram, SmoothingSpreadsAroundTheCircle) {
  float h[kOrientationBins] = {};
  h[0] = 1;
  smoothOrientationHistogram(h, 1);
  EXPECT_EQ(h[35], 0.25f);
  EXPECT_EQ(h[0], 0.5f);
  EXPECT_EQ(h[1], 0.25f);
  EXPECT_EQ(h[2], 0.0f);
  smoothOrientationHistogram(h, 5);
  float sum = 0;
  for (float v : h) sum += v;
  EXPECT_NEAR(sum, 1.0f, 1e-6);
  EXPECT_EQ(h[1], h[35]);
  EXPECT_GT(h[0], h[1]);
}

struct PeakCase {
  const char* name;
  std::vector<std::pair<int, float>> bins;  // nonzero bins
  std::vector<float> angles;
};

TEST(OrientationHistogram, PeaksAndTheirAngles) {
  const float step = kTwoPi / 36;
  const PeakCase cases[] = {
      {"none in an empty histogram", {}, {}},
      {"single peak at bin 0 with equal neighbours", {{35, 1}, {0, 2}, {1, 1}}, {-kPi}},
      // Offset 0.5 (3 - 1) / (3 - 8 + 1) = -0.25: below -pi, wrapped to
      // just below pi.
      {"peak interpolated below bin 0", {{35, 3}, {0, 4}, {1, 1}}, {(0 - 0.25f) * step - kPi + kTwoPi}},
      {"two peaks above 0.8 of the maximum",
       {{5, 10}, {20, 9}},
       {5 * step - kPi, 20 * step - kPi}},
      {"a peak below 0.8 of the maximum is dropped", {{5, 10}, {20, 7}}, {5 * step - kPi}},
      // Plateau: the first bin is above its left neighbour and not below its
      // right one; offset 0.5 (1 - 4) / (1 - 8 + 4) = 0.5.
      {"plateau resolves to its first bin", {{9, 1}, {10, 4}, {11, 4}}, {10.5f * step - kPi}},
  };
  for (const PeakCase& c : cases) {
    float h[kOrientationBins] = {};
    for (auto [bin, value] : c.bins) h[bin] = value;
    float angles[kOrientationBins];
    const int count = orientationPeaks(h, angles);
    ASSERT_EQ(count, static_cast<int>(c.angles.size())) << c.name;
    for (int k = 0; k < count; ++k) {
      EXPECT_NEAR(angles[k], c.angles[k], 1e-5) << c.name;
      EXPECT_GE(angles[k], -kPi) << c.name;
      EXPECT_LT(angles[k], kPi) << c.name;
    }
  }
}

TEST(DescriptorQuantisation, ClampedRenormalisedAndCappedAt255) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, float>> values;
    std::vector<std::pair<int, int>> bytes;  // expected nonzero bytes
  };
  const Case cases[] = {
      {"one dominant value", {{7, 3.0f}}, {{7, 255}}},
      // Four equal values: 0.5 each, clamped to 0.2, renormalised to 0.5:
      // 256, stored as 255.
      {"value 0.5 saturates", {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, {{0, 255}, {1, 255}, {2, 255}, {3, 255}}},
      // 36 equal values: 1/6 each, 85.33 -> 85.
      {"uniform", {}, {}},
      {"all zero stays zero", {{-1, 0}}, {}},
  };
  for (const Case& c : cases) {
    float values[kDescriptorLength] = {};
    if (c.values.empty()) {
      for (float& v : values) v = 2.0f;
    }
    for (auto [index, value] : c.values)
      if (index >= 0) values[index] = value;
    uint8_t out[kDescriptorLength];
    quantiseDescriptor(values, out);
    if (c.values.empty()) {
      for (uint8_t b : out) EXPECT_EQ(b, 85) << c.name;
      continue;
    }
    std::vector<int> expected(kDescriptorLength, 0);
    for (auto [index, byte] : c.bytes) expected[index] = byte;
    for (int k = 0; k < kDescriptorLength; ++k) EXPECT_EQ(out[k], expected[k]) << c.name << " byte " << k;
  }
}

TEST(DescriptorQuantisation, ClampingLimitsTheInfluenceOfOneGradient) {
  float values[kDescriptorLength] = {};
  values[0] = 10.0f;
  values[1] = 1.0f;
  values[2] = 1.0f;
  uint8_t out[kDescriptorLength];
  quantiseDescriptor(values, out);
  // After normalisation 0.990, 0.099, 0.099; the first is clamped to 0.2
  // and the vector renormalised: 0.2 / 0.2441 = 0.819 -> 419, capped at
  // 255; 0.099 / 0.2441 = 0.4056 -> 207.
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 207);
  EXPECT_EQ(out[2], 207);
}

// Gradient images of a uniform field: magnitude 1 and angle theta at every
// sample.
struct Field {
  FeaturePool pool;
  LevelImage* magnitude;
  LevelImage* angle;
  Field(int rows, int cols, float theta) {
    magnitude = test::makeImage(pool, rows, cols, [](int, int) { return 1.0; });
    angle = test::makeImage(pool, rows, cols, [theta](int, int) { return theta; });
  }
};

TEST(Orientation, UniformFieldGivesItsOwnDirection) {
  for (float theta : {0.0f, 0.5f, 1.9f, -2.5f, 3.1f, -3.1f, 3.14159f}) {
    Field field(61, 61, theta);
    LevelPoint point{30.2f, 29.7f, 2.0f, 1.5f, 0.05f};
    Keypoint* head = assignOrientations(field.pool, *field.magnitude, *field.angle, point, nullptr);
    ASSERT_NE(head, nullptr) << theta;
    EXPECT_EQ(head->next, nullptr) << theta;
    double difference = std::remainder(head->orientation - theta, 2 * M_PI);
    EXPECT_LT(std::fabs(difference), 0.05) << theta;
    EXPECT_GE(head->orientation, -kPi);
    EXPECT_LT(head->orientation, kPi);
    // Position and scale in the detector's input frame.
    EXPECT_DOUBLE_EQ(head->row, (30.2f + 0.5) * 1.5 - 0.5);
    EXPECT_DOUBLE_EQ(head->col, (29.7f + 0.5) * 1.5 - 0.5);
    EXPECT_DOUBLE_EQ(head->scale, 3.0);
    EXPECT_FLOAT_EQ(static_cast<float>(head->contrast), 0.05f);
    // Relative to the keypoint's own orientation all gradients point the
    // same way: only orientation bins 0 and 1 (or 3 and 0 across the wrap)
    // of the cells receive weight.
    int heavy = 0;
    for (int k = 0; k < kDescriptorLength; ++k) {
      const int bin = k % 4;
      if (bin == 2) {
        EXPECT_EQ(head->descriptor[k], 0) << theta << " byte " << k;
      }
      if (head->descriptor[k] > 50) ++heavy;
    }
    EXPECT_GE(heavy, 9) << theta;
  }
}

TEST(Orientation, TwoDirectionsGiveTwoKeypointsInDescendingBinOrder) {
  FeaturePool pool;
  LevelImage* magnitude = test::makeImage(pool, 61, 61, [](int, int) { return 1.0; });
  // Left half points one way, right half the other, equally strong.
  LevelImage* angle = test::makeImage(pool, 61, 61, [](int, int c) { return c < 30 ? -1.0 : 2.0; });
  LevelPoint point{30.0f, 30.0f, 2.0f, 1.0f, 0.1f};
  Keypoint* head = assignOrientations(pool, *magnitude, *angle, point, nullptr);
  ASSERT_NE(head, nullptr);
  ASSERT_NE(head->next, nullptr);
  EXPECT_EQ(head->next->next, nullptr);
  // Created in ascending bin order and prepended: the list starts with the
  // larger angle.
  EXPECT_NEAR(head->orientation, 2.0, 0.1);
  EXPECT_NEAR(head->next->orientation, -1.0, 0.1);
  EXPECT_EQ(head->row, head->next->row);
  EXPECT_EQ(head->scale, head->next->scale);
}

TEST(Orientation, NoGradientNoKeypoint) {
  Field field(41, 41, 0.0f);
  for (int r = 0; r < 41; ++r)
    for (int c = 0; c < 41; ++c) field.magnitude->at(r, c) = 0;
  LevelPoint point{20.0f, 20.0f, 2.0f, 1.0f, 0.1f};
  EXPECT_EQ(assignOrientations(field.pool, *field.magnitude, *field.angle, point, nullptr), nullptr);
}

TEST(Descriptor, BorderSamplesAreIgnored) {
  // rows - 2 = 19 is odd and would be inside the window: it must not count,
  // while row 17 does.
  const int rows = 21, cols = 41;
  Field field(rows, cols, 0.3f);
  LevelPoint point{17.0f, 20.0f, 1.5f, 1.0f, 0.1f};
  uint8_t reference[kDescriptorLength];
  describePoint(*field.magnitude, *field.angle, point, 0.0f, reference);

  auto describeWithRow = [&](int row, float value) {
    Field changed(rows, cols, 0.3f);
    for (int c = 0; c < cols; ++c) {
      changed.magnitude->at(row, c) = value;
      changed.angle->at(row, c) = -2.0f;
    }
    std::vector<uint8_t> out(kDescriptorLength);
    describePoint(*changed.magnitude, *changed.angle, point, 0.0f, out.data());
    return out;
  };
  const std::vector<uint8_t> ref(reference, reference + kDescriptorLength);
  EXPECT_EQ(describeWithRow(19, 50.0f), ref);
  EXPECT_NE(describeWithRow(17, 50.0f), ref);
  // Column cols - 2 = 39 is outside as well.
  Field changedColumns(rows, cols, 0.3f);
  for (int r = 0; r < rows; ++r) changedColumns.magnitude->at(r, 39) = 50.0f;
  LevelPoint nearRight{10.0f, 36.0f, 1.5f, 1.0f, 0.1f};
  uint8_t a[kDescriptorLength], b[kDescriptorLength];
  describePoint(*field.magnitude, *field.angle, nearRight, 0.0f, a);
  describePoint(*changedColumns.magnitude, *changedColumns.angle, nearRight, 0.0f, b);
  EXPECT_EQ(std::vector<uint8_t>(a, a + 36), std::vector<uint8_t>(b, b + 36));
}

// Four samples at a time must give every bit one at a time gives, before
// quantising (which would hide most differences) and after: points
// all over a field of random gradients, at every scale the detector makes,
// turned every way, with windows cut by each border, so that samples fall
// in the four-wide groups, in the columns left over, and out of the window.
TEST(Descriptor, FourSamplesAtATimeGiveTheBytesOfOneAtATime) {
  const int rows = 90, cols = 117;
  FeaturePool pool;
  std::mt19937 engine(5);
  std::uniform_real_distribution<float> strength(0.0f, 40.0f), direction(-kPi, kPi);
  LevelImage* magnitude = test::makeImage(pool, rows, cols, [&](int, int) { return strength(engine); });
  LevelImage* angle = test::makeImage(pool, rows, cols, [&](int, int) { return direction(engine); });
  std::uniform_real_distribution<float> row(-2.0f, rows + 2.0f), col(-2.0f, cols + 2.0f), sigma(0.8f, 4.5f);
  int differing = 0, differingBytes = 0;
  for (int k = 0; k < 20000; ++k) {
    const LevelPoint point{row(engine), col(engine), sigma(engine), 1.0f, 0.1f};
    const float theta = k % 7 == 0 ? 0.0f : direction(engine);
    float wide[kDescriptorLength], plain[kDescriptorLength];
    accumulateDescriptor(*magnitude, *angle, point, theta, true, wide);
    accumulateDescriptor(*magnitude, *angle, point, theta, false, plain);
    if (std::memcmp(wide, plain, sizeof(wide)) != 0) ++differing;
    uint8_t described[kDescriptorLength], quantised[kDescriptorLength];
    describePoint(*magnitude, *angle, point, theta, described);
    quantiseDescriptor(plain, quantised);
    if (!std::equal(described, described + kDescriptorLength, quantised)) ++differingBytes;
  }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(differingBytes, 0);
}

}  // namespace
}  // namespace sw
