/*
 * Checks the status dialog both directly and as the view a ProgressReporter writes to. User input
 * goes in as simulated clicks and keys and comes out as cancelRequested signals, which a test
 * counts; progress goes the other way, from reporter calls to the label and the two bars, which
 * are read back through the dialog's accessors. Each test builds its own dialog, so no widget
 * state carries over between them.
 */
#include "frontend/status_dlg.h"

#include <gtest/gtest.h>

#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include "frontend_test_support.h"

namespace sw {
namespace {

struct Bars {
  int stageMax, stageValue, overallMax, overallValue;
};

// Copies both bars' state at one moment. The braces fill Bars by position, so the order here must
// match the field order: stage before overall, maximum before value.
Bars bars(const CStatusDlg& dialog) {
  return {dialog.stageBar()->maximum(), dialog.stageBar()->value(), dialog.overallBar()->maximum(),
          dialog.overallBar()->value()};
}

TEST(StatusDialog, StartsBlankWithACancelButton) {
  const struct {
    QString language, title, cancel;
  } cases[] = {{kEnglish, "Status", "Cancel"},
               {kSimplifiedChinese, QStringLiteral("状态"), QStringLiteral("取消")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language.toStdString());
    // Set before the dialog is constructed, because the texts are read straight after construction
    // with no later step to retranslate them.
    test::LanguageScope language(c.language);
    CStatusDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), c.title);
    EXPECT_EQ(dialog.stageText(), c.title);
    EXPECT_EQ(dialog.cancelButton()->text(), c.cancel);
    EXPECT_TRUE(dialog.cancelButton()->isEnabled());
    EXPECT_FALSE(dialog.isModal());
    const Qt::WindowFlags flags = dialog.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  }
}

// Cancel, Escape and the close button ask for the job to stop; the dialog
// itself stays until the job ends it, and once cancelling it asks no more.
TEST(StatusDialog, CancelEscapeAndCloseRequestCancellation) {
  CStatusDlg dialog;
  // Shown first, since the isVisible checks below prove that Escape and close did not hide the
  // dialog only if it was visible to begin with.
  dialog.show();
  int requests = 0;
  // With no context object the lambda runs directly inside the emit, so the count is up to date as
  // soon as each simulated input returns.
  QObject::connect(&dialog, &CStatusDlg::cancelRequested, [&] { ++requests; });
  QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
  EXPECT_EQ(requests, 1);
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_EQ(requests, 2);
  EXPECT_TRUE(dialog.isVisible());
  dialog.close();
  EXPECT_EQ(requests, 3);
  EXPECT_TRUE(dialog.isVisible());
  // Return does not press Cancel.
  QTest::keyClick(&dialog, Qt::Key_Return);
  EXPECT_EQ(requests, 3);

  dialog.showCancelling();
  EXPECT_EQ(dialog.stageText(), "Cancelling...");
  EXPECT_FALSE(dialog.cancelButton()->isEnabled());
  QTest::keyClick(&dialog, Qt::Key_Escape);
  dialog.close();
  EXPECT_EQ(requests, 3);
  EXPECT_TRUE(dialog.isVisible());
}

// The reporter drives the dialog through a whole job's milestones.
TEST(StatusDialog, ShowsWhatTheReporterReports) {
  CStatusDlg dialog;
  dialog.show();
  ProgressReporter reporter;
  reporter.begin(&dialog);
  EXPECT_EQ(dialog.stageText(), "Initialising...");
  const Bars initial = bars(dialog);
  EXPECT_EQ(initial.stageMax, 100);
  EXPECT_EQ(initial.stageValue, 1);
  EXPECT_EQ(initial.overallValue, 1);

  // The index i starts at zero and n is the last index, not the count: i = 0, n = 7 reads "1 of 8"
  // with the stage bar at 0 of 7, and i = n = 3 fills the bar.
  const struct {
    int stage, i, n;
    const char* text;
    Bars expected;
  } steps[] = {
      {kStageLoading, 0, 7, "Loading image 1 of 8", {7, 0, 345, 50}},
      {kStageRansac, 3, 7, "Performing RANSAC", {7, 3, 345, 120}},
      {kStageFinalBundle, 3, 3, "Final Bundle Adjustment", {3, 3, 345, 145}},
  };
  for (const auto& step : steps) {
    reporter.update(step.stage, step.i, step.n);
    EXPECT_EQ(dialog.stageText(), step.text);
    const Bars shown = bars(dialog);
    EXPECT_EQ(shown.stageMax, step.expected.stageMax) << step.text;
    EXPECT_EQ(shown.stageValue, step.expected.stageValue) << step.text;
    EXPECT_EQ(shown.overallMax, step.expected.overallMax) << step.text;
    EXPECT_EQ(shown.overallValue, step.expected.overallValue) << step.text;
  }
  // The block numbers come from this call, as the update below passes only zeros for its item and
  // range.
  reporter.setBlock(1, 1);
  reporter.update(kStageBlendBlock, 0, 0);
  EXPECT_EQ(dialog.stageText(), "Blending block 1 of 1");
  EXPECT_EQ(dialog.overallBar()->value(), 270);
}

// A stage of one item reports range 0..0; the bar must read as done, not
// fall into the busy animation a 0..0 bar means to the toolkit.
TEST(StatusDialog, SingleItemStageIsAFullBar) {
  CStatusDlg dialog;
  dialog.setStageBar(0, 0);
  EXPECT_GT(dialog.stageBar()->maximum(), dialog.stageBar()->minimum());
  EXPECT_EQ(dialog.stageBar()->value(), dialog.stageBar()->maximum());
  // An ordinary range after the single-item case must show its own value again, 4 of 9, not stay
  // full.
  dialog.setStageBar(4, 9);
  EXPECT_EQ(dialog.stageBar()->value(), 4);
}

TEST(StatusDialog, PumpingDeliversPendingEvents) {
  CStatusDlg dialog;
  bool delivered = false;
  // A zero timer fires only when events are processed, so the flag stays false until pumpEvents
  // runs.
  QTimer::singleShot(0, [&] { delivered = true; });
  dialog.pumpEvents();
  EXPECT_TRUE(delivered);
}

}  // namespace
}  // namespace sw
