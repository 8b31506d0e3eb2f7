// Whole stitch jobs through the main window's own code path: File::Open on
// copies of a shared photograph pair, Stitch::Start after it, and a job that
// meets a corrupt photograph. The outputs go to a temporary folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QTemporaryDir>

#include "frontend/seamwright_dlg.h"
#include "frontend/status_dlg.h"
#include "frontend_test_support.h"
#include "tests/shared_data.h"

namespace sw {
namespace {

using test::RecordingSink;

// What the status dialog showed when the job returned.
struct FinalState {
  QString stageText;
  int stageValue = -1, stageMax = -1, overallValue = -1, overallMax = -1;
};

class DesktopJob : public ::testing::Test {
 protected:
  void SetUp() override {
    SW_REQUIRE_SHARED_DATA();
    ASSERT_TRUE(folder.isValid());
    window.setMessageSink(sink);
    window.setViewerOpener([this](const QString& path) { viewed.append(path); });
    window.setJobFunction([this](Stitcher& stitcher, const JobRequest& request, const JobSettings& settings,
                                 ProgressDisplay* display) {
      const JobOutcome outcome = runGuardedStitchJob(stitcher, request, settings, display);
      const auto* status = dynamic_cast<CStatusDlg*>(display);
      if (status) {
        final = {status->stageText(), status->stageBar()->value(), status->stageBar()->maximum(),
                 status->overallBar()->value(), status->overallBar()->maximum()};
      }
      return outcome;
    });
  }
  void TearDown() override { QDir::setCurrent(startDirectory); }

  QString copyShared(const QString& relative) {
    const QString source = QStringLiteral(SW_SHARED_DATA "/") + relative;
    const QString target = folder.filePath(QFileInfo(relative).fileName());
    EXPECT_TRUE(QFile::copy(source, target)) << source.toStdString();
    return target;
  }

  const QString startDirectory = QDir::currentPath();
  QTemporaryDir folder;
  RecordingSink sink;
  CSeamwrightDlg window;
  QStringList viewed;
  FinalState final;
};

TEST_F(DesktopJob, OpenThenStartWritesThePanoramaBesideThePhotographs) {
  const QStringList chosen = {copyShared("exposure/exposure_error_2.jpg"), copyShared("exposure/exposure_error_1.jpg")};
  window.show();
  window.openFiles(chosen);

  ASSERT_TRUE(sink.messages.isEmpty()) << sink.messages.join("; ").toStdString();
  const QFileInfo panorama(folder.filePath("pano.jpg"));
  ASSERT_TRUE(panorama.exists());
  EXPECT_GT(panorama.size(), 1000);
  EXPECT_GT(QFileInfo(folder.filePath("pano.txt")).size(), 0);
  ASSERT_EQ(viewed.size(), 1);
  EXPECT_EQ(QFileInfo(viewed[0]).canonicalFilePath(), panorama.canonicalFilePath());
  EXPECT_EQ(window.statusText(), "Select Edit::Options to set options");
  EXPECT_FALSE(window.stitcher().fullRunRequired);

  // The bars end in the last blending block: the stage complete, the whole
  // job past the start of blending.
  EXPECT_TRUE(final.stageText.startsWith("Blending block")) << final.stageText.toStdString();
  EXPECT_EQ(final.stageValue, final.stageMax);
  EXPECT_EQ(final.overallMax, 345);
  EXPECT_GE(final.overallValue, 270);
  EXPECT_LE(final.overallValue, 345);

  // Stitch::Start with nothing changed renders the stored cameras again.
  ASSERT_TRUE(QFile::remove(panorama.filePath()));
  window.OnStitchStart();
  ASSERT_TRUE(sink.messages.isEmpty()) << sink.messages.join("; ").toStdString();
  EXPECT_TRUE(QFileInfo::exists(panorama.filePath()));
  EXPECT_EQ(final.overallMax, 170);
  EXPECT_EQ(viewed.size(), 2);
  EXPECT_TRUE(window.commandAction(CSeamwrightDlg::kStitchStart)->isEnabled());

  // The description just written, opened on its own, renders the same
  // cameras again without matching.
  ASSERT_TRUE(QFile::remove(panorama.filePath()));
  window.openFiles({folder.filePath("pano.txt")});
  ASSERT_TRUE(sink.messages.isEmpty()) << sink.messages.join("; ").toStdString();
  EXPECT_TRUE(QFileInfo::exists(panorama.filePath()));
  EXPECT_EQ(viewed.size(), 3);
}

TEST_F(DesktopJob, CorruptPhotographIsReportedAndNothingIsWritten) {
  const QString good = copyShared("exposure/exposure_error_1.jpg");
  const QString broken = folder.filePath("broken.jpg");
  {
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xff\xd8\xff\xe0 this is not the rest of a JPEG file");
  }
  window.logDestination = LogDestination::File;
  window.openFiles({broken, good});

  ASSERT_EQ(sink.messages.size(), 1);
  EXPECT_TRUE(sink.messages[0].contains("broken.jpg")) << sink.messages[0].toStdString();
  // The log went to "log.txt" beside the photographs and tells the same.
  QFile log(folder.filePath("log.txt"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("broken.jpg"));
  EXPECT_FALSE(QFileInfo::exists(folder.filePath("pano.jpg")));
  EXPECT_TRUE(viewed.isEmpty());
  EXPECT_FALSE(window.jobRunning());
  // The window is ready for the next command.
  EXPECT_TRUE(window.commandAction(CSeamwrightDlg::kFileOpen)->isEnabled());
  EXPECT_TRUE(window.stitcher().fullRunRequired);
}

}  // namespace
}  // namespace sw
