/*
 * Drives a ProgressReporter against a display that writes its calls down, so that the tests
 * compare both the numbers and the order of what is shown. The path runs from begin, which
 * attaches a display, through update, which turns a stage and a step into two bars and a text, to
 * end, which detaches it. The cancel flag is shared: a test or its display raises it, and the
 * reporter reads it through a pointer. NullLog is checked on its own.
 */
#include "progress/progress_reporter.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "progress/log_stream.h"

namespace sw {
namespace {

// Records every call in order, as one line of text each.
class RecordingDisplay : public ProgressDisplay {
 public:
  void setStageText(const std::string& text) override {
    calls.push_back("text " + text);
    stageText = text;
  }
  void setStageBar(int maximum, int position) override {
    calls.push_back("stage " + std::to_string(maximum) + " " + std::to_string(position));
  }
  void setOverallBar(int maximum, int position) override {
    calls.push_back("overall " + std::to_string(maximum) + " " + std::to_string(position));
    overallMaximum = maximum;
    overallPosition = position;
  }
  void pumpEvents() override { calls.push_back("pump"); }
  void repaint() override { calls.push_back("repaint"); }

  std::vector<std::string> calls;
  std::string stageText;
  // No expected bar value is negative, so -1 shows that the overall bar was never set.
  int overallMaximum = -1;
  int overallPosition = -1;
};

TEST(ProgressReporterTest, BeginSetsBothBarsAndInitialText) {
  RecordingDisplay display;
  ProgressReporter reporter;
  reporter.begin(&display);
  EXPECT_EQ(display.calls,
            (std::vector<std::string>{"stage 100 1", "overall 100 1", "text Initialising...", "repaint"}));
}

TEST(ProgressReporterTest, UpdateSetsBarsTextThenPumpsAndRepaints) {
  RecordingDisplay display;
  ProgressReporter reporter;
  reporter.begin(&display);
  display.calls.clear();
  // The step counts from 0 and the last argument is the highest step, not the count: 0 and 7 give
  // "image 1 of 8" and a stage bar from 0 to 7.
  reporter.update(kStageLoading, 0, 7);
  EXPECT_EQ(display.calls, (std::vector<std::string>{"stage 7 0", "overall 345 50", "text Loading image 1 of 8",
                                                     "pump", "repaint"}));
}

struct PositionCase {
  bool renderOnly;
  int block;
  int blocks;
  int stage;
  int i;
  int n;
  int maximum;
  int position;
  const char* text;
};

TEST(ProgressReporterTest, OverallPositionAndTextPerStage) {
  // In the render and blend stages the position grows with the block, and the values fit
  // whole-number division. Blending block 4 of 4 in a render-only job: 20 before the blocks, 150 x
  // 3 / 4 = 112 for three finished blocks and 75 / 4 = 18 for rendering this one, 150 in all.
  const std::vector<PositionCase> cases = {
      // Full job: 345 in all; the first stage stands at half its weight.
      {false, 0, 1, kStageLoading, 0, 7, 345, 50, "Loading image 1 of 8"},
      {false, 0, 1, kStageLoading, 7, 7, 345, 50, "Loading image 8 of 8"},
      {false, 0, 1, kStageMatching, 3, 7, 345, 100, "Matching SIFT features"},
      {false, 0, 1, kStageRansac, 2, 7, 345, 120, "Performing RANSAC"},
      {false, 0, 1, kStageBundle, 2, 4, 345, 130, "Bundle Adjustment"},
      {false, 0, 1, kStageFinalBundle, 1, 3, 345, 145, "Final Bundle Adjustment"},
      {false, 0, 1, kStageGain, 0, 5, 345, 175, "Gain Compensation"},
      {false, 1, 1, kStageRenderBlock, 0, 1, 345, 195, "Rendering block 1 of 1"},
      {false, 1, 1, kStageBlendBlock, 0, 1, 345, 270, "Blending block 1 of 1"},
      {false, 2, 3, kStageBlendBlock, 0, 1, 345, 270, "Blending block 2 of 3"},
      // Render-only job: 170 in all, no half-way rule for a zero position.
      {true, 0, 1, kStageGain, 0, 2, 170, 10, "Gain Compensation"},
      {true, 1, 4, kStageRenderBlock, 0, 1, 170, 20, "Rendering block 1 of 4"},
      {true, 1, 4, kStageBlendBlock, 0, 1, 170, 38, "Blending block 1 of 4"},
      {true, 3, 4, kStageRenderBlock, 0, 1, 170, 95, "Rendering block 3 of 4"},
      {true, 4, 4, kStageBlendBlock, 0, 1, 170, 150, "Blending block 4 of 4"},
      {true, 0, 1, kStageLoading, 0, 1, 170, 0, "Loading image 1 of 2"},
  };
  for (const PositionCase& c : cases) {
    SCOPED_TRACE(c.text);
    RecordingDisplay display;
    ProgressReporter reporter;
    reporter.renderOnly = c.renderOnly;
    reporter.begin(&display);
    reporter.setBlock(c.block, c.blocks);
    reporter.update(c.stage, c.i, c.n);
    EXPECT_EQ(display.overallMaximum, c.maximum);
    EXPECT_EQ(display.overallPosition, c.position);
    EXPECT_EQ(display.stageText, c.text);
  }
}

TEST(ProgressReporterTest, UnknownStageLeavesTextAndStandsAtStart) {
  // -1 and 8 lie just outside the stages 0..7, 42 far outside. A full job then stands at 50, as in
  // the first stage, not at 0.
  for (int stage : {-1, 8, 42}) {
    SCOPED_TRACE(stage);
    RecordingDisplay display;
    ProgressReporter reporter;
    reporter.begin(&display);
    // Leaves a text behind that the unknown stage must not overwrite.
    reporter.update(kStageRansac, 1, 2);
    display.calls.clear();
    reporter.update(stage, 1, 2);
    EXPECT_EQ(display.calls, (std::vector<std::string>{"stage 2 1", "overall 345 50", "pump", "repaint"}));
    EXPECT_EQ(display.stageText, "Performing RANSAC");

    // update reads renderOnly afresh, so the total changes from 345 to 170 without a new begin.
    reporter.renderOnly = true;
    reporter.update(stage, 1, 2);
    EXPECT_EQ(display.overallMaximum, 170);
    EXPECT_EQ(display.overallPosition, 0);
  }
}

TEST(ProgressReporterTest, WeightsAndStarts) {
  // Together with the totals below this pins the scale: the last stage starts at 270 and the job
  // ends at 345, which leaves it 75. A render-only job counts from stage 5 on, 345 - 175 = 170.
  const int starts[8] = {0, 100, 120, 130, 145, 175, 195, 270};
  int total = 0;
  for (int s = 0; s < 8; ++s) {
    EXPECT_EQ(ProgressReporter::stageStart(s), starts[s]) << s;
    total += ProgressReporter::stageWeight(s);
  }
  EXPECT_EQ(total, ProgressReporter::kFullJobTotal);
  EXPECT_EQ(ProgressReporter::stageWeight(5) + ProgressReporter::stageWeight(6) + ProgressReporter::stageWeight(7),
            ProgressReporter::kRenderOnlyTotal);
}

TEST(ProgressReporterTest, WithoutDisplayNothingIsShownAndEndDetaches) {
  ProgressReporter reporter;
  reporter.update(kStageLoading, 0, 3);  // no display attached: must not fail
  RecordingDisplay display;
  reporter.begin(&display);
  reporter.end();
  display.calls.clear();
  reporter.update(kStageMatching, 0, 3);
  EXPECT_TRUE(display.calls.empty());
}

// A raised cancel flag stops the job at its next step: before anything is
// shown, or right after the display's events when Cancel was pressed there.
TEST(ProgressReporterTest, RaisedCancelFlagThrowsAtTheNextStep) {
  CancelFlag cancel{false};
  RecordingDisplay display;
  ProgressReporter reporter;
  // The reporter holds only a pointer, so the flag must outlive its use or be detached by setting
  // nullptr.
  reporter.cancel = &cancel;
  reporter.begin(&display);
  reporter.update(kStageLoading, 0, 7);
  display.calls.clear();

  cancel.store(true);
  // The empty call list shows that the flag is read before the first bar is set, not only after
  // the events are pumped.
  EXPECT_THROW(reporter.update(kStageLoading, 1, 7), JobCancelled);
  EXPECT_TRUE(display.calls.empty());
  EXPECT_THROW(reporter.throwIfCancelled(), JobCancelled);

  // Pressed while the display pumps its events: no repaint follows.
  cancel.store(false);
  class PressingDisplay : public RecordingDisplay {
   public:
    explicit PressingDisplay(CancelFlag& flag) : flag_(flag) {}
    // The base call comes first, so "pump" is on record before the flag goes up. The reporter has
    // passed its first check by then and must look at the flag a second time.
    void pumpEvents() override {
      RecordingDisplay::pumpEvents();
      flag_.store(true);
    }

   private:
    CancelFlag& flag_;
  } pressing(cancel);
  reporter.begin(&pressing);
  pressing.calls.clear();
  EXPECT_THROW(reporter.update(kStageMatching, 0, 0), JobCancelled);
  ASSERT_FALSE(pressing.calls.empty());
  EXPECT_EQ(pressing.calls.back(), "pump");

  // Without a display the flag is read all the same; without a flag
  // nothing is thrown.
  reporter.end();
  // The flag is still up from the pressing display; nothing has lowered it since.
  EXPECT_THROW(reporter.update(kStageRansac, 0, 3), JobCancelled);
  reporter.cancel = nullptr;
  EXPECT_NO_THROW(reporter.update(kStageRansac, 0, 3));
}

TEST(NullLogTest, DiscardsEverythingAndStaysGood) {
  NullLog log;
  log << "nInliers = " << 42 << " " << 3.5 << std::endl;
  EXPECT_TRUE(log.good());
}

}  // namespace
}  // namespace sw
