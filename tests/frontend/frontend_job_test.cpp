// Whole stitch jobs through the main window's own code path: File::Open on
// copies of a shared photograph pair, Stitch::Start after it, a job that
// meets a corrupt photograph, Cancel in every stage, and the result panel
// of a set with a photograph that belongs to none. The outputs go to a
// temporary folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <memory>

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
    window.setViewerOpener([this](const QString& path) {
      viewed.append(path);
      return true;
    });
    window.setJobFunction([this](Stitcher& stitcher, const JobRequest& request, const JobSettings& settings,
                                 ProgressDisplay* display) {
      const JobOutcome outcome = runGuardedStitchJob(stitcher, request, settings, wrap ? wrap(display) : display);
      last = outcome;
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
  JobOutcome last;
  // Puts a display of the test's own between the job and the status dialog.
  std::function<ProgressDisplay*(ProgressDisplay*)> wrap;
};

QStringList listed(const CSeamwrightDlg& window) {
  QStringList lines;
  const auto* list = test::child<QListWidget>(window, "photographList");
  for (int k = 0; k < list->count(); ++k) lines.append(list->item(k)->text());
  return lines;
}

// Forwards to the status dialog and presses its Cancel button the first
// time the stage text starts with the given words.
class CancelAtStage : public ProgressDisplay {
 public:
  CancelAtStage(CStatusDlg& dialog, QString stage) : dialog_(dialog), stage_(std::move(stage)) {}
  void setStageText(const std::string& text) override {
    dialog_.setStageText(text);
    if (!reached && QString::fromStdString(text).startsWith(stage_)) {
      reached = true;
      QTest::mouseClick(dialog_.cancelButton(), Qt::LeftButton);
    }
  }
  void setStageBar(int maximum, int position) override { dialog_.setStageBar(maximum, position); }
  void setOverallBar(int maximum, int position) override { dialog_.setOverallBar(maximum, position); }
  void pumpEvents() override { dialog_.pumpEvents(); }
  void repaint() override { dialog_.repaint(); }
  bool reached = false;

 private:
  CStatusDlg& dialog_;
  QString stage_;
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
  // The result panel names the photograph at fault.
  const QStringList lines = listed(window);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].startsWith("broken.jpg: damaged or unreadable (")) << lines[0].toStdString();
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

// Cancel in each stage of a real job: the job stops there, nothing is
// written (no .part file either), the earlier outputs stay as they were,
// and the cameras stay usable once registration has finished.
TEST_F(DesktopJob, CancelInEveryStageWritesNothing) {
  const QStringList chosen = {copyShared("exposure/exposure_error_2.jpg"), copyShared("exposure/exposure_error_1.jpg")};
  const struct {
    const char* stage;
    bool camerasKept;
  } cases[] = {
      {"Loading image", false},   {"Matching SIFT features", false}, {"Performing RANSAC", false},
      {"Bundle Adjustment", false}, {"Final Bundle Adjustment", false}, {"Gain Compensation", true},
      {"Rendering block", true},  {"Blending block", true},
  };
  // Gain compensation is off by default; on, its stage is there to cancel.
  window.stitcher().options.renderOptions.gainCompensation = true;
  const QByteArray earlierPanorama = "an earlier panorama", earlierDescription = "an earlier description";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    for (const auto& [name, bytes] : {std::pair{"pano.jpg", earlierPanorama}, std::pair{"pano.txt", earlierDescription}}) {
      QFile file(folder.filePath(name));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(bytes);
    }
    std::unique_ptr<CancelAtStage> canceller;
    wrap = [&](ProgressDisplay* display) {
      canceller = std::make_unique<CancelAtStage>(*dynamic_cast<CStatusDlg*>(display), QString::fromLatin1(c.stage));
      return canceller.get();
    };
    sink.questions.clear();
    window.openFiles(chosen);

    ASSERT_TRUE(canceller && canceller->reached);
    EXPECT_EQ(sink.questions.size(), 1);
    EXPECT_EQ(last.status, JobStatus::Cancelled);
    EXPECT_TRUE(sink.messages.isEmpty()) << sink.messages.join("; ").toStdString();
    EXPECT_TRUE(viewed.isEmpty());
    EXPECT_EQ(test::child<QLabel>(window, "resultText")->text(), "Stitching was cancelled; nothing was written.");
    for (const auto& [name, bytes] : {std::pair{"pano.jpg", earlierPanorama}, std::pair{"pano.txt", earlierDescription}}) {
      QFile file(folder.filePath(name));
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      EXPECT_EQ(file.readAll(), bytes) << name;
    }
    EXPECT_TRUE(QDir(folder.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(window.stitcher().fullRunRequired, !c.camerasKept);
    EXPECT_FALSE(window.jobRunning());
    EXPECT_TRUE(window.commandAction(CSeamwrightDlg::kStitchStart)->isEnabled());
  }
  // The job runs to its end again afterwards.
  wrap = nullptr;
  window.openFiles(chosen);
  EXPECT_EQ(last.status, JobStatus::Written);
  EXPECT_GT(QFileInfo(folder.filePath("pano.jpg")).size(), 1000);
}

// The weir set carries a photograph of noise: it is stitched without it,
// and the result panel says so, beside a preview and where the panorama is.
TEST_F(DesktopJob, ResultPanelNamesThePhotographLeftOut) {
  QStringList chosen;
  for (const char* name : {"weir/weir_1.jpg", "weir/weir_2.jpg", "weir/weir_3.jpg", "weir/weir_noise.jpg"})
    chosen.append(copyShared(name));
  window.stitcher().options.renderOptions.outputWidth = 800;
  window.openFilesInOrder(chosen);
  ASSERT_EQ(last.status, JobStatus::Written) << last.message;
  EXPECT_EQ(listed(window), QStringList({"weir_1.jpg: used", "weir_2.jpg: used", "weir_3.jpg: used",
                                         "weir_noise.jpg: left out, no verified match with the other photographs"}));
  const QString result = test::child<QLabel>(window, "resultText")->text();
  EXPECT_TRUE(result.contains(QDir::toNativeSeparators(QFileInfo(folder.filePath("pano.jpg")).absoluteFilePath())))
      << result.toStdString();
  EXPECT_TRUE(result.contains("3 of 4 photographs used")) << result.toStdString();
  const auto* preview = test::child<QLabel>(window, "preview");
  EXPECT_FALSE(preview->pixmap().isNull());
  EXPECT_LE(preview->pixmap().width(), 520);
}

}  // namespace
}  // namespace sw
