// Renders the program's windows into PNG files for the documentation, in
// English: the main window, the Options dialog with its defaults, the About
// box and the status dialog in the middle of a job; and the main window and
// the Options dialog once more in Chinese (*_zh_CN.png). With a folder of
// photographs the status dialog is captured during a real job on copies of
// them (in a temporary folder), and the main window shows that job's result;
// without one, a progress reporter puts the status dialog into the same
// state and the main window is shown as it starts.
//
// usage: seamwright_screenshots <output folder> [<folder of photographs>]
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>
#include <cstdio>

#include "frontend/about_dlg.h"
#include "frontend/message_sink.h"
#include "frontend/options_dlg.h"
#include "frontend/seamwright_dlg.h"
#include "frontend/status_dlg.h"
#include "frontend/translation.h"

namespace {

bool save(QWidget& widget, const QString& path) {
  widget.show();
  QApplication::processEvents();
  if (!widget.grab().save(path, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

// Forwards everything to the status dialog and captures it once the final
// bundle adjustment is under way, the job's bars then standing part way.
class CapturingDisplay : public sw::ProgressDisplay {
 public:
  CapturingDisplay(sw::CStatusDlg& dialog, QString path) : dialog_(dialog), path_(std::move(path)) {}
  void setStageText(const std::string& text) override { dialog_.setStageText(text); }
  void setStageBar(int maximum, int position) override { dialog_.setStageBar(maximum, position); }
  void setOverallBar(int maximum, int position) override { dialog_.setOverallBar(maximum, position); }
  void pumpEvents() override { dialog_.pumpEvents(); }
  void repaint() override {
    dialog_.repaint();
    if (!captured && dialog_.stageText() == QLatin1String("Final Bundle Adjustment") &&
        dialog_.stageBar()->value() >= 2)
      captured = save(dialog_, path_);
  }
  bool captured = false;

 private:
  sw::CStatusDlg& dialog_;
  QString path_;
};

// Messages of a job are printed instead of waiting for a click.
class PrintingSink : public sw::MessageSink {
 public:
  void showMessage(QWidget*, const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
  bool confirm(QWidget*, const QString&) override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: seamwright_screenshots <output folder> [<folder of photographs>]\n");
    return 2;
  }
  const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  QDir().mkpath(out);
  bool ok = true;

  PrintingSink sink;
  {
    sw::useLanguage(sw::kSimplifiedChinese);
    sw::CSeamwrightDlg chinese;
    ok &= save(chinese, out + QStringLiteral("/main_window_zh_CN.png"));
    chinese.hide();
    sw::COptionsDlg options(chinese.stitcher().options, chinese.anglesInDegrees, sink);
    ok &= save(options, out + QStringLiteral("/options_dialog_zh_CN.png"));
    options.hide();
    sw::useLanguage(sw::kEnglish);
  }

  sw::CSeamwrightDlg window;
  window.setMessageSink(sink);
  window.setViewerOpener([](const QString&) { return true; });

  sw::COptionsDlg options(window.stitcher().options, window.anglesInDegrees, sink);
  ok &= save(options, out + QStringLiteral("/options_dialog.png"));
  options.hide();

  sw::CAboutDlg about;
  ok &= save(about, out + QStringLiteral("/about_box.png"));
  about.hide();

  const QString statusPath = out + QStringLiteral("/status_dialog.png");
  bool captured = false;
  QTemporaryDir work;
  if (argc >= 3 && work.isValid()) {
    const QDir photos(QString::fromLocal8Bit(argv[2]));
    QStringList copies;
    for (const QString& name : photos.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name)) {
      const QString copy = work.filePath(name);
      if (QFile::copy(photos.filePath(name), copy)) copies.append(copy);
    }
    // The file dialog lists the focused file first.
    if (!copies.isEmpty()) copies.prepend(copies.takeLast());
    window.setJobFunction([&](sw::Stitcher& stitcher, const sw::JobRequest& request, const sw::JobSettings& settings,
                              sw::ProgressDisplay* display) {
      CapturingDisplay capturing(*static_cast<sw::CStatusDlg*>(display), statusPath);
      const sw::JobOutcome outcome = sw::runGuardedStitchJob(stitcher, request, settings, &capturing);
      captured = capturing.captured;
      return outcome;
    });
    const QString before = QDir::currentPath();
    window.show();
    window.openFiles(copies);
    QDir::setCurrent(before);
  }
  // After the job (when there was one), the main window shows its result.
  ok &= save(window, out + QStringLiteral("/main_window.png"));
  if (captured) {
    std::printf("(status dialog captured during a job on %s)\n", argv[2]);
  } else {
    std::printf("(status dialog put into its mid-job state by a progress reporter)\n");
    sw::CStatusDlg status(&window);
    sw::ProgressReporter reporter;
    reporter.begin(&status);
    reporter.update(sw::kStageFinalBundle, 2, 3);
    ok &= save(status, statusPath);
  }
  return ok ? 0 : 1;
}
