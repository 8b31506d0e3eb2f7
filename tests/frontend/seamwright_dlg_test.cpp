#include "frontend/seamwright_dlg.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QMenuBar>
#include <QTemporaryDir>

#include "frontend/status_dlg.h"
#include "frontend_test_support.h"

namespace sw {
namespace {

using test::RecordingSink;

// A main window whose jobs are recorded instead of run, with messages and
// the viewer captured. The current directory is restored afterwards, as
// File::Open moves it.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    window.setMessageSink(sink);
    window.setViewerOpener([this](const QString& path) { viewed.append(path); });
    window.setJobFunction([this](Stitcher& stitcher, const JobRequest& request, const JobSettings& settings,
                                 ProgressDisplay* display) {
      requests.push_back(request);
      lastSettings = settings;
      if (during) during(display);
      if (request.kind != JobKind::Start) stitcher.hasImageSet = true;
      return outcome;
    });
  }
  void TearDown() override { QDir::setCurrent(startDirectory); }

  QString makeFile(const QString& name) {
    QFile file(folder.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return file.fileName();
  }
  QStringList paths(const QStringList& names) {
    QStringList result;
    for (const QString& name : names) result.append(folder.filePath(name));
    return result;
  }
  static QStringList baseNames(const std::vector<std::string>& names) {
    QStringList result;
    for (const std::string& name : names) result.append(QFileInfo(QString::fromStdString(name)).fileName());
    return result;
  }

  const QString startDirectory = QDir::currentPath();
  QTemporaryDir folder;
  RecordingSink sink;
  CSeamwrightDlg window;
  std::vector<JobRequest> requests;
  JobSettings lastSettings;
  JobOutcome outcome{JobStatus::Written, "", "pano.jpg", "pano.txt", {}, {}};
  std::function<void(ProgressDisplay*)> during;
  QStringList viewed;
};

TEST_F(MainWindow, StartsWithItsTitleMenuAndGuidance) {
  EXPECT_EQ(window.windowTitle(), "Seamwright");
  EXPECT_EQ(window.statusText(), QStringLiteral("选择文件::开始打开"));
  EXPECT_FALSE(window.windowIcon().isNull());
  QStringList menus;
  for (QAction* menu : window.menuBar()->actions()) menus.append(menu->text());
  EXPECT_EQ(menus, QStringList({"文件", "编辑", "缝针", "帮助"}));
  const struct {
    CSeamwrightDlg::Command command;
    const char* label;
  } items[] = {{CSeamwrightDlg::kFileOpen, "打开"},
               {CSeamwrightDlg::kFileExit, "退出"},
               {CSeamwrightDlg::kEditOptions, "选项"},
               {CSeamwrightDlg::kStitchStart, "开始"},
               {CSeamwrightDlg::kHelpAbout, "关于"}};
  for (const auto& item : items) EXPECT_EQ(window.commandAction(item.command)->text(), QString::fromUtf8(item.label));
  EXPECT_EQ(window.logDestination, LogDestination::Nowhere);
  EXPECT_TRUE(window.anglesInDegrees);
}

// File::Open after the dialog: which names reach the job, in which order,
// and what the user is told otherwise. Every listed file exists (empty)
// unless its name starts with "missing".
TEST_F(MainWindow, FileOpenFiltersAndOrdersTheChosenNames) {
  const struct {
    QStringList chosen;
    JobKind kind;
    QStringList expected;  // base names given to the job
    const char* message;   // or the message shown instead
  } cases[] = {
      {{"a.jpg", "b.jpg", "c.jpg"}, JobKind::OpenImages, {"b.jpg", "c.jpg", "a.jpg"}, nullptr},
      {{"a.jpg", "b.jpg", "pano.jpg", "notes.txt", "c.JPG"}, JobKind::OpenImages, {"b.jpg", "c.JPG", "a.jpg"}, nullptr},
      {{"photo.Jpg", "a.jpg", "b.jpg"}, JobKind::OpenImages, {"a.jpg", "b.jpg"}, nullptr},
      {{"pano.jpg", "a.jpg"}, JobKind::OpenImages, {}, "Please select 2 or more images"},
      {{"a.jpg", "missing.jpg"}, JobKind::OpenImages, {}, "Please select 2 or more images"},
      {{"a.jpg"}, JobKind::OpenImages, {}, "Please select 2 or more images"},
      {{"pano.txt"}, JobKind::OpenDescription, {"pano.txt"}, nullptr},
      {{"old.AST"}, JobKind::OpenDescription, {"old.AST"}, nullptr},
      {{"missing.txt"}, JobKind::OpenDescription, {}, "File does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen.join(" ").toStdString());
    for (const QString& name : c.chosen)
      if (!name.startsWith("missing")) makeFile(name);
    requests.clear();
    sink.messages.clear();
    window.openFiles(paths(c.chosen));
    if (c.message) {
      EXPECT_TRUE(requests.empty());
      EXPECT_EQ(sink.messages, QStringList(QString::fromLatin1(c.message)));
      continue;
    }
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, c.kind);
    EXPECT_EQ(baseNames(requests[0].names), c.expected);
    for (const std::string& name : requests[0].names) EXPECT_TRUE(QFileInfo(QString::fromStdString(name)).isAbsolute());
    EXPECT_TRUE(sink.messages.isEmpty());
  }
}

TEST_F(MainWindow, FileOpenMovesToTheFolderOfThePhotographs) {
  makeFile("a.jpg");
  makeFile("b.jpg");
  QTemporaryDir elsewhere;
  ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
  window.openFiles(paths({"a.jpg", "b.jpg"}));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(QFileInfo(QDir::currentPath()).canonicalFilePath(), QFileInfo(folder.path()).canonicalFilePath());
  // The outputs follow the current directory.
  EXPECT_EQ(lastSettings.outputDir, ".");
}

TEST_F(MainWindow, RelativeNamesAreTakenFromTheCurrentDirectory) {
  makeFile("a.jpg");
  makeFile("b.jpg");
  ASSERT_TRUE(QDir::setCurrent(folder.path()));
  window.openFiles({"a.jpg", "b.jpg"});
  ASSERT_EQ(requests.size(), 1u);
  for (const std::string& name : requests[0].names) {
    const QFileInfo info(QString::fromStdString(name));
    EXPECT_TRUE(info.isAbsolute()) << name;
    EXPECT_TRUE(info.exists()) << name;
  }
}

TEST_F(MainWindow, OutcomeDecidesWhatTheUserSees) {
  makeFile("a.jpg");
  makeFile("b.jpg");
  const struct {
    JobStatus status;
    std::string message;
    const char* shown;  // nullptr: no message
    bool viewerOpened;
  } cases[] = {
      {JobStatus::Written, "", nullptr, true},
      {JobStatus::NoMatches, "No image matches found", "No image matches found", false},
      {JobStatus::Failed, "b.jpg: Not a JPEG file: starts with 0x00 0x00", "b.jpg: Not a JPEG file: starts with 0x00 0x00",
       false},
      {JobStatus::Failed, "cannot write pano.jpg in /readonly", "cannot write pano.jpg in /readonly", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    outcome = JobOutcome{c.status, c.message, c.status == JobStatus::Written ? "pano.jpg" : "", "", {}, {}};
    sink.messages.clear();
    viewed.clear();
    window.openFiles(paths({"a.jpg", "b.jpg"}));
    EXPECT_EQ(sink.messages, c.shown ? QStringList(QString::fromStdString(c.shown)) : QStringList());
    EXPECT_EQ(window.statusText(), "Select Edit::Options to set options");
    ASSERT_EQ(viewed.size(), c.viewerOpened ? 1 : 0);
    if (c.viewerOpened) {
      const QFileInfo opened(viewed[0]);
      EXPECT_TRUE(opened.isAbsolute());
      EXPECT_EQ(opened.fileName(), "pano.jpg");
      EXPECT_EQ(QFileInfo(opened.absolutePath()).canonicalFilePath(), QFileInfo(folder.path()).canonicalFilePath());
    }
  }
}

TEST_F(MainWindow, StartBeforeAnyImagesAsksForThem) {
  window.OnStitchStart();
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(sink.messages, QStringList(QStringLiteral("使用文件::开始之前首先选择图像")));
  EXPECT_EQ(window.statusText(), QStringLiteral("选择文件::开始打开"));
}

TEST_F(MainWindow, StartRunsTheStoredSetAgain) {
  window.stitcher().hasImageSet = true;
  window.logDestination = LogDestination::File;
  window.OnStitchStart();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, JobKind::Start);
  EXPECT_EQ(lastSettings.logDestination, LogDestination::File);
  EXPECT_EQ(window.statusText(), "Select Edit::Options to set options");
}

TEST_F(MainWindow, ARunningJobShowsTheStatusDialogAndRefusesEveryCommand) {
  makeFile("a.jpg");
  makeFile("b.jpg");
  bool checked = false;
  during = [&](ProgressDisplay* display) {
    auto* status = dynamic_cast<CStatusDlg*>(display);
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->parent(), &window);
    EXPECT_TRUE(window.jobRunning());
    for (auto command : {CSeamwrightDlg::kFileOpen, CSeamwrightDlg::kFileExit, CSeamwrightDlg::kEditOptions,
                         CSeamwrightDlg::kStitchStart, CSeamwrightDlg::kHelpAbout})
      EXPECT_FALSE(window.commandAction(command)->isEnabled());
    // Commands that still get through (a shortcut, a queued event) are
    // refused rather than run inside this job.
    window.OnStitchStart();
    window.openFiles(paths({"a.jpg", "b.jpg"}));
    window.OnEditOptions();
    checked = true;
  };
  window.setDialogRunner([](QDialog&) -> int {
    ADD_FAILURE() << "no dialog may open during a job";
    return 0;
  });
  window.openFiles(paths({"a.jpg", "b.jpg"}));
  EXPECT_TRUE(checked);
  EXPECT_EQ(requests.size(), 1u);
  EXPECT_FALSE(window.jobRunning());
  EXPECT_TRUE(window.commandAction(CSeamwrightDlg::kStitchStart)->isEnabled());
  EXPECT_TRUE(window.findChildren<CStatusDlg*>().isEmpty());
}

// The window and the stitch job guard the Stitcher with one mark: a stitch
// job asked for inside the window's job is refused with the job's message.
TEST_F(MainWindow, TheWindowsJobHoldsTheStitchersGuard) {
  makeFile("a.jpg");
  makeFile("b.jpg");
  JobOutcome inner;
  during = [&](ProgressDisplay* display) {
    EXPECT_TRUE(window.stitcher().jobRunning);
    inner = runStitchJob(window.stitcher(), {JobKind::Start, {}}, lastSettings, display);
  };
  window.openFiles(paths({"a.jpg", "b.jpg"}));
  EXPECT_EQ(inner.status, JobStatus::Refused);
  EXPECT_EQ(inner.message, "A stitch job is already running; wait until it has finished");
  EXPECT_FALSE(window.stitcher().jobRunning);
}

TEST_F(MainWindow, CloseDuringAJobWaitsForItsEnd) {
  window.stitcher().hasImageSet = true;
  window.show();
  bool stillOpen = false;
  during = [&](ProgressDisplay*) {
    window.OnFileExit();
    stillOpen = window.isVisible();
  };
  window.OnStitchStart();
  EXPECT_TRUE(stillOpen);
  EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindow, AboutBoxShowsNameAndVersion) {
  QString title;
  QStringList texts;
  window.setDialogRunner([&](QDialog& dialog) {
    title = dialog.windowTitle();
    for (QLabel* label : dialog.findChildren<QLabel*>()) texts.append(label->text());
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) texts.append(button->text());
    return int(QDialog::Accepted);
  });
  window.commandAction(CSeamwrightDlg::kHelpAbout)->trigger();
  EXPECT_EQ(title, QStringLiteral("关于 Seamwright"));
  EXPECT_TRUE(texts.contains("Seamwright v2.187"));
  EXPECT_TRUE(texts.contains(QStringLiteral("确定")));
}

TEST_F(MainWindow, FileDialogOffersJpegAndAllFiles) {
  QStringList filters;
  window.setDialogRunner([&](QDialog& dialog) {
    filters = dynamic_cast<QFileDialog&>(dialog).nameFilters();
    return int(QDialog::Rejected);
  });
  window.commandAction(CSeamwrightDlg::kFileOpen)->trigger();
  EXPECT_EQ(filters, QStringList({QStringLiteral("JPEG 文件 (*.jpg)"), QStringLiteral("所有文件 (*.*)")}));
  EXPECT_TRUE(requests.empty());
  EXPECT_TRUE(sink.messages.isEmpty());
}

}  // namespace
}  // namespace sw
