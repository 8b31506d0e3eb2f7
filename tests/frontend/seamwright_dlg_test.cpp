/*
 * Drives the main window through its commands, keys, drops and close requests and checks what the
 * user would see. The fixture takes over the window's ways out: jobs are recorded and answered
 * with a prepared outcome, messages and questions go to a sink, and viewer paths go to a list. A
 * test sets outcome, during or viewerStarts first, issues a command, then reads requests,
 * lastSettings, viewed and the widgets. The job function has run by the time the command returns,
 * so during is the place to look at the window in the middle of a job.
 */
#include "frontend/seamwright_dlg.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest/QTest>

#include "frontend/status_dlg.h"
#include "frontend_test_support.h"

namespace sw {
namespace {

using test::LanguageScope;
using test::RecordingSink;

// A main window whose jobs are recorded instead of run, with messages and
// the viewer captured. The current directory is restored afterwards, as
// File::Open moves it.
class MainWindow : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works with a folder that
  // could not be created.
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    window.setMessageSink(sink);
    // The path is recorded before the result is given, so a viewer that was tried and failed can
    // be told from one that was never tried.
    window.setViewerOpener([this](const QString& path) {
      viewed.append(path);
      return viewerStarts;
    });
    window.setJobFunction([this](Stitcher& stitcher, const JobRequest& request, const JobSettings& settings,
                                 ProgressDisplay* display) {
      requests.push_back(request);
      // Stored before during is called, because tests read the running job's cancel flag through
      // lastSettings from inside during.
      lastSettings = settings;
      if (during) during(display);
      // Opening images or a description leaves the stitcher with a set to work on, whatever
      // outcome is returned. A Start leaves the mark as it was.
      if (request.kind != JobKind::Start) stitcher.hasImageSet = true;
      return outcome;
    });
  }
  // This runs before the members are destroyed, so the process has left the temporary folder by
  // the time QTemporaryDir removes it.
  void TearDown() override { QDir::setCurrent(startDirectory); }

  // Creates an empty file, or empties one of that name, and returns its full path. The check is an
  // EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
  QString makeFile(const QString& name) {
    QFile file(folder.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return file.fileName();
  }
  // Only builds names in the temporary folder; nothing is created, so a test can also ask for the
  // path of a file that does not exist.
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
  // Declared before window, and members are destroyed in reverse order, so the sink outlives the
  // window that reports to it.
  RecordingSink sink;
  CSeamwrightDlg window;
  std::vector<JobRequest> requests;
  JobSettings lastSettings;
  // Unless a test replaces it, each job ends as written, with pano.jpg as the image. That makes
  // the window try the viewer.
  JobOutcome outcome{JobStatus::Written, "", "pano.jpg", "pano.txt", {}, {}, {}, {}};
  // Called in the middle of a recorded job with the display the window passed in; empty means the
  // job returns at once.
  std::function<void(ProgressDisplay*)> during;
  QStringList viewed;
  bool viewerStarts = true;
};

TEST_F(MainWindow, StartsWithItsTitleMenuAndGuidance) {
  EXPECT_EQ(window.windowTitle(), "Seamwright");
  EXPECT_FALSE(window.windowIcon().isNull());
  EXPECT_EQ(window.logDestination, LogDestination::Nowhere);
  EXPECT_TRUE(window.anglesInDegrees);
}

// English unless the Chinese translation is chosen; the Chinese texts are
// those the program always had, with mnemonics added, and the guidance
// names the menus as they are shown.
TEST(MainWindowLanguage, MenusAndGuidanceInEachLanguage) {
  const struct {
    QString language;
    QStringList menus;
    QStringList items;  // Open, Exit, Options, Start, About
    QString guidance;
    QString afterOptions;
  } cases[] = {
      {kEnglish,
       {"&File", "&Edit", "&Stitch", "&Help"},
       {"&Open...", "E&xit", "&Options...", "&Start", "&About Seamwright"},
       "Select File::Open to begin",
       "Select Stitch::Start to stitch"},
      {kSimplifiedChinese,
       {"文件(&F)", "编辑(&E)", "缝针(&S)", "帮助(&H)"},
       {"打开(&O)...", "退出(&X)", "选项(&O)...", "开始(&S)", "关于(&A)"},
       "选择文件::打开开始",
       "选择缝针::开始进行缝合"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language.toStdString());
    // The language has to be in force before the window is built, since the menu texts and the
    // first guidance are read from the new window.
    LanguageScope language(c.language);
    CSeamwrightDlg window;
    QStringList menus;
    for (QAction* menu : window.menuBar()->actions()) menus.append(menu->text());
    EXPECT_EQ(menus, c.menus);
    QStringList items;
    for (auto command : {CSeamwrightDlg::kFileOpen, CSeamwrightDlg::kFileExit, CSeamwrightDlg::kEditOptions,
                         CSeamwrightDlg::kStitchStart, CSeamwrightDlg::kHelpAbout})
      items.append(window.commandAction(command)->text());
    EXPECT_EQ(items, c.items);
    EXPECT_EQ(window.statusText(), c.guidance);
    // OK in the Options dialog: the guidance points at Start.
    window.stitcher().hasImageSet = true;
    // The runner answers OK without showing the dialog, so OnEditOptions returns without waiting
    // for a user.
    window.setDialogRunner([](QDialog&) { return int(QDialog::Accepted); });
    window.OnEditOptions();
    EXPECT_EQ(window.statusText(), c.afterOptions);
  }
}

// An explicit request wins over LANGUAGE, and LANGUAGE over LANG: with "en_GB" and "zh_CN.UTF-8"
// the result is English. An empty LANGUAGE counts as not set. Locales other than the Chinese ones
// listed fall back to English, but an unknown request such as "fr" gives an empty string instead
// of falling back, which lets the caller report it.
TEST(MainWindowLanguage, ChosenFromTheRequestTheLanguageVariableOrTheLocale) {
  const struct {
    const char* requested;
    const char* languageVariable;
    const char* lang;
    QString expected;
  } cases[] = {
      {"", "", "en_US.UTF-8", kEnglish},
      {"", "", "zh_CN.UTF-8", kSimplifiedChinese},
      {"", "", "zh_SG.UTF-8", kSimplifiedChinese},
      {"", "", "de_DE.UTF-8", kEnglish},
      {"", "", "C.UTF-8", kEnglish},
      {"", "zh_CN:en", "en_US.UTF-8", kSimplifiedChinese},
      {"", "en_GB", "zh_CN.UTF-8", kEnglish},
      {"en", "", "zh_CN.UTF-8", kEnglish},
      {"zh_CN", "", "en_US.UTF-8", kSimplifiedChinese},
      {"fr", "", "en_US.UTF-8", QString()},
  };
  const QByteArray savedLanguage = qgetenv("LANGUAGE"), savedAll = qgetenv("LC_ALL"),
                   savedMessages = qgetenv("LC_MESSAGES"), savedLang = qgetenv("LANG");
  // Both variables take precedence over LANG, so a value from the machine running the test would
  // hide the LANG column.
  qunsetenv("LC_ALL");
  qunsetenv("LC_MESSAGES");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.requested) + " / " + c.languageVariable + " / " + c.lang);
    qputenv("LANGUAGE", c.languageVariable);
    qputenv("LANG", c.lang);
    // An EXPECT, so that a failing row still reaches the lines below that put the environment back
    // for later tests.
    EXPECT_EQ(chooseLanguage(QString::fromLatin1(c.requested)), c.expected);
  }
  qputenv("LANGUAGE", savedLanguage);
  qputenv("LC_ALL", savedAll);
  qputenv("LC_MESSAGES", savedMessages);
  qputenv("LANG", savedLang);
}

// File::Open after the dialog: which names reach the job, in which order,
// and what the user is told otherwise. Every listed file exists (empty)
// unless its name starts with "missing".
TEST_F(MainWindow, FileOpenFiltersAndOrdersTheChosenNames) {
  // The first name moves to the end and then unsuitable names drop out. The row with photo.Jpg
  // shows that order: moving gives a.jpg, b.jpg, photo.Jpg, and dropping the mixed-case extension
  // leaves a.jpg, b.jpg; dropping first would have given b.jpg, a.jpg. The output name pano.jpg,
  // other file types and files that do not exist do not count towards the two images needed. A
  // single .txt or .AST name is opened as a description instead.
  const struct {
    QStringList chosen;
    JobKind kind;
    QStringList expected;  // base names given to the job
    const char* message;   // or the message shown instead
  } cases[] = {
      {{"a.jpg", "b.jpg", "c.jpg"}, JobKind::OpenImages, {"b.jpg", "c.jpg", "a.jpg"}, nullptr},
      {{"a.jpg", "b.jpg", "pano.jpg", "notes.txt", "c.JPG"}, JobKind::OpenImages, {"b.jpg", "c.JPG", "a.jpg"}, nullptr},
      {{"photo.Jpg", "a.jpg", "b.jpg"}, JobKind::OpenImages, {"a.jpg", "b.jpg"}, nullptr},
      {{"a.jpeg", "b.JPEG", "c.jpg"}, JobKind::OpenImages, {"b.JPEG", "c.jpg", "a.jpeg"}, nullptr},
      {{"pano.jpg", "a.jpg"}, JobKind::OpenImages, {}, "Please select 2 or more images"},
      {{"a.jpg", "missing.jpg"}, JobKind::OpenImages, {}, "Please select 2 or more images"},
      {{"a.jpg"}, JobKind::OpenImages, {}, "Please select 2 or more images"},
      {{"pano.txt"}, JobKind::OpenDescription, {"pano.txt"}, nullptr},
      {{"old.AST"}, JobKind::OpenDescription, {"old.AST"}, nullptr},
      {{"missing.txt"}, JobKind::OpenDescription, {}, "File does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen.join(" ").toStdString());
    // Files from earlier rows stay in the folder. That does no harm, because no row creates a name
    // that starts with "missing".
    for (const QString& name : c.chosen)
      if (!name.startsWith("missing")) makeFile(name);
    requests.clear();
    sink.messages.clear();
    window.openFiles(paths(c.chosen));
    // A row with a message expects that no job was asked for, so its kind is never compared.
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
  // Starting in a different folder means that only openFiles can have brought the process to the
  // photographs.
  QTemporaryDir elsewhere;
  ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
  window.openFiles(paths({"a.jpg", "b.jpg"}));
  ASSERT_EQ(requests.size(), 1u);
  // Canonical paths are compared because the temporary folder may be reached through a symbolic
  // link, and the two sides could then spell the same place differently.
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
    // A relative name would point somewhere else as soon as the current directory moved, so the
    // job must be given absolute ones.
    EXPECT_TRUE(info.isAbsolute()) << name;
    EXPECT_TRUE(info.exists()) << name;
  }
}

TEST_F(MainWindow, OutcomeDecidesWhatTheUserSees) {
  makeFile("a.jpg");
  makeFile("b.jpg");
  const QString written = QDir::toNativeSeparators(QFileInfo(folder.filePath("pano.jpg")).absoluteFilePath());
  // Three things vary on their own: the message box, the viewer and the result panel. A panorama
  // that was written but could not be shown gives a message, yet the panel still reports success.
  // A cancelled job shows no message box, since the user asked for it, and says so only in the
  // panel. A failure appears in both places.
  const struct {
    JobStatus status;
    std::string message;
    bool viewerStarts;
    QString shown;  // empty: no message
    bool viewerOpened;
    QString result;  // how the result panel starts
  } cases[] = {
      {JobStatus::Written, "", true, "", true, "Panorama written to "},
      {JobStatus::Written, "", false, "No viewer could be started to show " + written, true, "Panorama written to "},
      {JobStatus::NoMatches, "No image matches found", true, "No image matches found", false,
       "No panorama was made: No image matches found"},
      {JobStatus::Failed, "b.jpg: Not a JPEG file: starts with 0x00 0x00", true,
       "b.jpg: Not a JPEG file: starts with 0x00 0x00", false, "No panorama was made: b.jpg: Not a JPEG file"},
      {JobStatus::Failed, "cannot write pano.jpg in /readonly", true, "cannot write pano.jpg in /readonly", false,
       "No panorama was made: cannot write pano.jpg"},
      {JobStatus::Cancelled, "Stitching cancelled; nothing was written", true, "", false,
       "Stitching was cancelled; nothing was written."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    outcome = JobOutcome{c.status, c.message, c.status == JobStatus::Written ? "pano.jpg" : "", "", {}, {}, {}, {}};
    viewerStarts = c.viewerStarts;
    sink.messages.clear();
    viewed.clear();
    window.openFiles(paths({"a.jpg", "b.jpg"}));
    EXPECT_EQ(sink.messages, c.shown.isEmpty() ? QStringList() : QStringList(c.shown));
    // The guidance after a job is the same for each outcome, including failure and cancelling.
    EXPECT_EQ(window.statusText(), "Select Edit::Options to set options");
    const QString result = test::child<QLabel>(window, "resultText")->text();
    EXPECT_TRUE(result.startsWith(c.result)) << result.toStdString();
    // Must be an ASSERT: viewed[0] is read below and would be out of range in an empty list.
    ASSERT_EQ(viewed.size(), c.viewerOpened ? 1 : 0);
    if (c.viewerOpened) {
      const QFileInfo opened(viewed[0]);
      EXPECT_TRUE(opened.isAbsolute());
      EXPECT_EQ(opened.fileName(), "pano.jpg");
      // The folder is compared, not the file: the recorded job writes no pano.jpg, and Qt returns
      // an empty canonical path for a file that does not exist.
      EXPECT_EQ(QFileInfo(opened.absolutePath()).canonicalFilePath(), QFileInfo(folder.path()).canonicalFilePath());
    }
  }
}

TEST_F(MainWindow, StartBeforeAnyImagesAsksForThem) {
  // The fixture's stitcher holds no image set yet, so the command has to stop before the job
  // function is called.
  window.OnStitchStart();
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(sink.messages, QStringList("Before Stitch::Start, choose the photographs with File::Open"));
  EXPECT_EQ(window.statusText(), "Select File::Open to begin");

  LanguageScope chinese(kSimplifiedChinese);
  // This window keeps its default job function. With no images chosen, the command ends at the
  // message and never gets that far.
  CSeamwrightDlg translated;
  RecordingSink translatedSink;
  translated.setMessageSink(translatedSink);
  translated.OnStitchStart();
  EXPECT_EQ(translatedSink.messages, QStringList(QStringLiteral("使用缝针::开始之前首先用文件::打开选择图像")));
}

TEST_F(MainWindow, StartRunsTheStoredSetAgain) {
  // Setting the mark by hand has the effect of an earlier File::Open without adding a request to
  // the list.
  window.stitcher().hasImageSet = true;
  window.logDestination = LogDestination::File;
  window.OnStitchStart();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, JobKind::Start);
  // The choice made on the window has to travel with the settings of each job.
  EXPECT_EQ(lastSettings.logDestination, LogDestination::File);
  EXPECT_EQ(window.statusText(), "Select Edit::Options to set options");
}

TEST_F(MainWindow, ARunningJobShowsTheStatusDialogAndRefusesEveryCommand) {
  makeFile("a.jpg");
  makeFile("b.jpg");
  bool checked = false;
  // A failed ASSERT in here leaves only this lambda, and a job that never ran would skip it
  // altogether. The flag checked, set on the last line, proves that all the steps were reached.
  during = [&](ProgressDisplay* display) {
    // The display a job reports to is the status dialog itself, which is what lets tests reach its
    // button.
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
  // Catches the OnEditOptions call above, which must be refused before it gets as far as a dialog.
  window.setDialogRunner([](QDialog&) -> int {
    ADD_FAILURE() << "no dialog may open during a job";
    return 0;
  });
  window.openFiles(paths({"a.jpg", "b.jpg"}));
  EXPECT_TRUE(checked);
  // One request in total: the Start and the second opening issued inside the job added none.
  EXPECT_EQ(requests.size(), 1u);
  EXPECT_FALSE(window.jobRunning());
  EXPECT_TRUE(window.commandAction(CSeamwrightDlg::kStitchStart)->isEnabled());
  // Hidden dialogs would be found as well, so an empty list means the dialog was destroyed and not
  // just closed.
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
    // This calls the real job function, not the recorded one. It gets the same Stitcher, whose
    // mark the window has already set, so it must return at once with Refused.
    inner = runStitchJob(window.stitcher(), {JobKind::Start, {}}, lastSettings, display);
  };
  window.openFiles(paths({"a.jpg", "b.jpg"}));
  EXPECT_EQ(inner.status, JobStatus::Refused);
  EXPECT_EQ(inner.message, "A stitch job is already running; wait until it has finished");
  // The refused inner job must not leave the mark set, and the window must clear it when its own
  // job ends.
  EXPECT_FALSE(window.stitcher().jobRunning);
}

// Closing during a job asks first; confirmed, the job is told to stop and
// the window closes once it has, without showing the outcome; declined,
// nothing changes.
TEST_F(MainWindow, CloseDuringAJobAsksToCancelIt) {
  // Declined comes first because the confirmed turn ends with the window closed.
  for (const bool confirmed : {false, true}) {
    SCOPED_TRACE(confirmed ? "confirmed" : "declined");
    window.stitcher().hasImageSet = true;
    window.show();
    sink.answer = confirmed;
    sink.questions.clear();
    viewed.clear();
    bool stillOpen = false;
    bool cancelRaised = false;
    during = [&](ProgressDisplay*) {
      window.OnFileExit();
      // Read straight after the request: even when confirmed, the window has to stay until the job
      // function returns, so this is true in both turns.
      stillOpen = window.isVisible();
      // The flag is read inside the job, while the job it belongs to is still running.
      cancelRaised = lastSettings.cancel && lastSettings.cancel->load();
    };
    window.OnStitchStart();
    EXPECT_EQ(sink.questions.size(), 1);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(cancelRaised, confirmed);
    EXPECT_EQ(window.isVisible(), !confirmed);
    // The recorded job reports a written panorama in both turns, so an empty list after confirming
    // shows that the outcome was held back, not that there was none.
    EXPECT_EQ(viewed.size(), confirmed ? 0 : 1);
  }
}

// The status dialog's Cancel, Escape and close button all ask; only a
// confirmed request raises the job's cancel flag.
TEST_F(MainWindow, StatusDialogCancelAsksAndRaisesTheFlag) {
  window.stitcher().hasImageSet = true;
  // The button is tried with both answers; Escape and the close button are tried with a confirmed
  // one, where a dialog that simply closed would be noticed.
  const struct {
    const char* how;
    bool confirmed;
  } cases[] = {{"button", true}, {"button", false}, {"escape", true}, {"close", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.how) + (c.confirmed ? " confirmed" : " declined"));
    sink.answer = c.confirmed;
    sink.questions.clear();
    bool raised = false, buttonEnabled = true;
    during = [&](ProgressDisplay* display) {
      auto* status = dynamic_cast<CStatusDlg*>(display);
      ASSERT_NE(status, nullptr);
      if (std::string(c.how) == "button") QTest::mouseClick(status->cancelButton(), Qt::LeftButton);
      if (std::string(c.how) == "escape") QTest::keyClick(status, Qt::Key_Escape);
      if (std::string(c.how) == "close") status->close();
      // Read right after the click or key, so the question must be answered and the flag raised
      // within that one event.
      raised = lastSettings.cancel->load();
      buttonEnabled = status->cancelButton()->isEnabled();
      // Escape and close must not take the dialog away, even when confirmed: it stays until the
      // job has really stopped.
      EXPECT_TRUE(status->isVisible());
    };
    window.OnStitchStart();
    EXPECT_EQ(sink.questions.size(), 1);
    EXPECT_EQ(raised, c.confirmed);
    // After a confirmed cancel the button is disabled, so the same job cannot be cancelled twice
    // from it.
    EXPECT_EQ(buttonEnabled, !c.confirmed);
  }
}

TEST_F(MainWindow, AboutBoxShowsNameAndVersion) {
  QString title;
  QStringList texts;
  // The runner receives the finished dialog and reads its texts without showing it.
  window.setDialogRunner([&](QDialog& dialog) {
    title = dialog.windowTitle();
    for (QLabel* label : dialog.findChildren<QLabel*>()) texts.append(label->text());
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) texts.append(button->text());
    return int(QDialog::Accepted);
  });
  window.commandAction(CSeamwrightDlg::kHelpAbout)->trigger();
  EXPECT_EQ(title, "About Seamwright");
  EXPECT_TRUE(texts.contains("Seamwright v2.187"));
  EXPECT_TRUE(texts.contains("OK"));

  LanguageScope chinese(kSimplifiedChinese);
  // Only texts has to be emptied: it grows with each dialog, while title is overwritten. The
  // window is the old one, so the dialog has to take its language when the command runs.
  texts.clear();
  window.commandAction(CSeamwrightDlg::kHelpAbout)->trigger();
  EXPECT_EQ(title, QStringLiteral("关于 Seamwright"));
  EXPECT_TRUE(texts.contains("Seamwright v2.187"));
  EXPECT_TRUE(texts.contains(QStringLiteral("确定")));
}

TEST_F(MainWindow, FileDialogOffersJpegDescriptionsAndAllFiles) {
  QStringList filters;
  window.setDialogRunner([&](QDialog& dialog) {
    // A cast to a reference throws if the command runs some other kind of dialog, which fails the
    // test.
    filters = dynamic_cast<QFileDialog&>(dialog).nameFilters();
    // Rejected is what a user leaving the dialog gives. It must lead to neither a job nor a
    // message.
    return int(QDialog::Rejected);
  });
  window.commandAction(CSeamwrightDlg::kFileOpen)->trigger();
  EXPECT_EQ(filters, QStringList({"JPEG files (*.jpg *.JPG *.jpeg *.JPEG)", "Panorama description (*.txt *.TXT)",
                                  "All files (*)"}));
  EXPECT_TRUE(requests.empty());
  EXPECT_TRUE(sink.messages.isEmpty());

  LanguageScope chinese(kSimplifiedChinese);
  window.commandAction(CSeamwrightDlg::kFileOpen)->trigger();
  EXPECT_EQ(filters, QStringList({QStringLiteral("JPEG 文件 (*.jpg *.JPG *.jpeg *.JPEG)"),
                                  QStringLiteral("全景描述文件 (*.txt *.TXT)"), QStringLiteral("所有文件 (*)")}));
}

// Every command has its key, shown in the menu, and the key runs it.
TEST_F(MainWindow, ShortcutsRunTheirCommands) {
  window.show();
  // Qt matches a window's shortcuts only while that window is active, so it must be on screen and
  // activated before the first key is sent.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  QStringList dialogs;
  window.setDialogRunner([&](QDialog& dialog) {
    // The class name tells the dialogs apart whatever language their titles are in; it includes
    // the namespace, as in "sw::COptionsDlg".
    dialogs.append(QString::fromLatin1(dialog.metaObject()->className()));
    return int(QDialog::Rejected);
  });
  window.stitcher().hasImageSet = true;
  // The key for Options is the platform's own Preferences binding, or Ctrl+Comma where the
  // platform defines none. Start has two keys, and both are tried.
  const struct {
    CSeamwrightDlg::Command command;
    QKeySequence key;
    const char* dialog;  // what the key opens, or nullptr for a job
  } cases[] = {
      {CSeamwrightDlg::kFileOpen, QKeySequence(Qt::CTRL | Qt::Key_O), "QFileDialog"},
      {CSeamwrightDlg::kEditOptions, QKeySequence::keyBindings(QKeySequence::Preferences).value(0,
                                         QKeySequence(Qt::CTRL | Qt::Key_Comma)), "sw::COptionsDlg"},
      {CSeamwrightDlg::kStitchStart, QKeySequence(Qt::CTRL | Qt::Key_Return), nullptr},
      {CSeamwrightDlg::kStitchStart, QKeySequence(Qt::Key_F5), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key.toString().toStdString());
    EXPECT_TRUE(window.commandAction(c.command)->shortcuts().contains(c.key));
    dialogs.clear();
    requests.clear();
    QTest::keySequence(&window, c.key);
    if (c.dialog) {
      EXPECT_EQ(dialogs, QStringList(c.dialog));
    } else {
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].kind, JobKind::Start);
    }
  }
  // Alt+F and F10 open the menus.
  for (const QKeySequence& key : {QKeySequence(Qt::ALT | Qt::Key_F), QKeySequence(Qt::Key_F10)}) {
    SCOPED_TRACE(key.toString().toStdString());
    QTest::keySequence(&window, key);
    // The first entry of the menu bar is File, so both keys must lead to the same menu.
    EXPECT_EQ(window.menuBar()->activeAction(), window.menuBar()->actions().value(0));
    // The popup, the active entry and the menu bar's keyboard mode are all cleared, or they would
    // swallow the next key, including Ctrl+Q below.
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    window.menuBar()->setActiveAction(nullptr);
    QTest::keyClick(window.menuBar(), Qt::Key_Escape);
  }
  // Ctrl+Q closes the window.
  QTest::keySequence(&window, QKeySequence(Qt::CTRL | Qt::Key_Q));
  // Checked last, since a closed window takes no more shortcuts.
  EXPECT_FALSE(window.isVisible());
}

// Photographs dropped on the window, and those of the command line, are
// stitched in the order given; a dropped description is rendered again.
TEST_F(MainWindow, DroppedFilesOpenInTheirOrder) {
  for (const char* name : {"a.jpg", "b.jpeg", "c.JPG", "pano.txt"}) makeFile(name);
  // Unlike openFiles, these two routes do not move the first name to the end: c.JPG, a.jpg, b.jpeg
  // stays as it is, where openFiles would give a.jpg, b.jpeg, c.JPG.
  const struct {
    QStringList dropped;
    JobKind kind;
    QStringList expected;
  } cases[] = {
      {{"c.JPG", "a.jpg", "b.jpeg"}, JobKind::OpenImages, {"c.JPG", "a.jpg", "b.jpeg"}},
      {{"pano.txt"}, JobKind::OpenDescription, {"pano.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dropped.join(" ").toStdString());
    // The events keep only a pointer to this data, so it is declared before them and outlives
    // them.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths(c.dropped)) urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    requests.clear();
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, c.kind);
    EXPECT_EQ(baseNames(requests[0].names), c.expected);

    requests.clear();
    window.openFilesInOrder(paths(c.dropped));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(baseNames(requests[0].names), c.expected);
  }
  // Nothing but web links: the drop is not taken.
  QMimeData web;
  web.setUrls({QUrl("https://example.org/a.jpg")});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
  // Marked as refused beforehand, so the event can end up accepted only if the window accepts it.
  enter.ignore();
  QApplication::sendEvent(&window, &enter);
  EXPECT_FALSE(enter.isAccepted());
}

// The result panel lists every photograph with what became of it.
TEST_F(MainWindow, ResultListsUsedAndLeftOutPhotographs) {
  makeFile("a.jpg");
  makeFile("b.jpg");
  outcome = JobOutcome{JobStatus::Written, "", "pano.jpg", "pano.txt", {}, {}, {}, {}};
  // The fates come from the prepared outcome and not from the files opened below, so all five can
  // be shown without real photographs. The panel shortens /x/a.jpg to a.jpg.
  outcome.stitch.photographs = {{"/x/a.jpg", PhotographFate::Used, ""},
                                {"/x/b.jpg", PhotographFate::Used, ""},
                                {"/x/noise.jpg", PhotographFate::NoVerifiedMatch, ""},
                                {"/x/other.jpg", PhotographFate::SmallerPanorama, ""},
                                {"/x/loose.jpg", PhotographFate::NotRegistered, ""}};
  window.openFiles(paths({"a.jpg", "b.jpg"}));
  const auto* list = test::child<QListWidget>(window, "photographList");
  QStringList lines;
  for (int k = 0; k < list->count(); ++k) lines.append(list->item(k)->text());
  EXPECT_EQ(lines, QStringList({"a.jpg: used", "b.jpg: used",
                                "noise.jpg: left out, no verified match with the other photographs",
                                "other.jpg: left out, it belongs to a smaller panorama",
                                "loose.jpg: left out, it could not be registered"}));
  const QString result = test::child<QLabel>(window, "resultText")->text();
  EXPECT_TRUE(result.contains("Panorama written to " +
                              QDir::toNativeSeparators(QFileInfo(folder.filePath("pano.jpg")).absoluteFilePath())))
      << result.toStdString();
  // Used photographs are counted against all those listed: two used and three left out give 2 of
  // 5.
  EXPECT_TRUE(result.contains("2 of 5 photographs used")) << result.toStdString();

  outcome = JobOutcome{JobStatus::Failed, "Stitching failed: /x/bad.jpg: Premature end of JPEG file", "", "", {}, {}, {}, {}};
  outcome.stitch.photographs = {{"/x/bad.jpg", PhotographFate::Unreadable, "/x/bad.jpg: Premature end of JPEG file"}};
  window.openFiles(paths({"a.jpg", "b.jpg"}));
  // The second job must replace the five earlier lines, not add to them. The same list widget is
  // read again, so the panel is refilled and not rebuilt.
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text(), "bad.jpg: damaged or unreadable (/x/bad.jpg: Premature end of JPEG file)");
}

// Every panorama: the later ones are named beside the first, each
// photograph says which one holds it, and a chosen file the window left out
// before the job is listed in its place with the reason.
TEST_F(MainWindow, ResultNamesEveryPanoramaAndTheFilesLeftOutBeforeTheJob) {
  makeFile("a.jpg");
  makeFile("b.jpg");
  makeFile("c.jpg");
  makeFile("d.jpg");
  makeFile("notes.txt");
  // The file dialog gives the focused file first.
  const QStringList chosen = paths({"d.jpg", "a.jpg", "notes.txt", "b.jpg", "c.jpg"});
  std::vector<std::string> names;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) names.push_back(folder.filePath(name).toStdString());
  outcome = JobOutcome{JobStatus::Written, "", "pano.jpg", "pano.txt", {}, {}, {}, {}};
  // The last value is the number of the panorama that holds the photograph. Number 1 is left
  // unsaid in the list, so a.jpg reads "used" and c.jpg reads "used (panorama 2)".
  outcome.stitch.photographs = {{names[0], PhotographFate::Used, "", 1},
                                {names[1], PhotographFate::Used, "", 1},
                                {names[2], PhotographFate::Used, "", 2},
                                {names[3], PhotographFate::Used, "", 2}};
  // Each entry gives number, image, description, width, height and photographs; the second becomes
  // "800 x 200 pixels, 2 photographs" in the panel.
  outcome.panoramas = {{1, "pano.jpg", "pano.txt", 800, 300, {names[0], names[1]}},
                       {2, "pano_2.jpg", "pano_2.txt", 800, 200, {names[2], names[3]}}};
  window.openFiles(chosen);
  const auto* list = test::child<QListWidget>(window, "photographList");
  QStringList lines;
  for (int k = 0; k < list->count(); ++k) lines.append(list->item(k)->text());
  EXPECT_EQ(lines, QStringList({"a.jpg: used",
                                "notes.txt: damaged or unreadable (the name contains none of .jpg, .JPG, .jpeg and "
                                ".JPEG)",
                                "b.jpg: used", "c.jpg: used (panorama 2)", "d.jpg: used (panorama 2)"}));
  const QString result = test::child<QLabel>(window, "resultText")->text();
  EXPECT_TRUE(result.contains("Panorama 2 written to " +
                              QDir::toNativeSeparators(QFileInfo(folder.filePath("pano_2.jpg")).absoluteFilePath()) +
                              " (800 x 200 pixels, 2 photographs)"))
      << result.toStdString();
  // The total includes notes.txt, which never reached the job: four used photographs and one file
  // left out make 4 of 5.
  EXPECT_TRUE(result.contains("4 of 5 photographs used")) << result.toStdString();
}

}  // namespace
}  // namespace sw
