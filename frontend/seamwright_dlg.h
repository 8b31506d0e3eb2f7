// The main window: a menu with the five commands, one line of guidance and,
// after a job, its result (a preview of the panorama, where it was written,
// and what became of each photograph). It owns the Stitcher for the life of
// the program and turns the commands, photographs dropped on it and those
// named on the command line into stitch jobs, the Options dialog and the
// About box. Everything runs on the user-interface thread; while a job
// runs, the status dialog's event pumping keeps this window painted, and
// the commands are disabled so that no second job starts inside the first.
// The status dialog's Cancel (and closing this window) stops the job at its
// next progress step once the user has confirmed.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>

#include "pipeline/stitch_job.h"
#include "pipeline/stitcher.h"
#include "progress/cancellation.h"

class QAction;
class QDialog;
class QLabel;
class QListWidget;

namespace sw {

class CStatusDlg;
class MessageSink;

class CSeamwrightDlg : public QMainWindow {
  Q_OBJECT

 public:
  // Runs one stitch job while the window holds the Stitcher's JobGuard; the
  // program uses runGuardedStitchJob.
  using JobFunction = std::function<JobOutcome(Stitcher&, const JobRequest&, const JobSettings&, ProgressDisplay*)>;
  // Shows a modal dialog and returns its result; the program uses exec().
  using DialogRunner = std::function<int(QDialog&)>;
  // Opens a written panorama for the user and returns false when no viewer
  // could be started; the program uses the desktop's default viewer.
  using ViewerOpener = std::function<bool(const QString&)>;

  // Command ids of the menu items, also the object names' suffixes.
  enum Command { kHelpAbout = 130, kStitchStart = 131, kEditOptions = 132, kFileOpen = 133, kFileExit = 134 };

  // Title "Seamwright", the menu, the guidance "Select File::Open to begin"
  // (naming the menus as they are shown in the language in use), and a
  // Stitcher with the default options. Photographs may be dropped on it.
  explicit CSeamwrightDlg(QWidget* parent = nullptr);
  ~CSeamwrightDlg() override;

  // File::Open: the file dialog, then openFiles with the chosen names.
  void OnFileOpen();
  // Everything File::Open does after the file dialog, for the names in the
  // order the dialog returned them: two or more names become a full run
  // over the usable images (the first name moved to the end), one name a
  // description load. The folder of the chosen files becomes the current
  // directory so that the outputs land beside the photographs.
  void openFiles(const QStringList& names);
  // The same for names in the order they are to be stitched: a drop, the
  // command line ("Open with" of a desktop).
  void openFilesInOrder(const QStringList& names);
  // Stitch::Start: the stored image list again, or a render-only run when
  // only rendering options changed since the last run.
  void OnStitchStart();
  // Edit::Options: the Options dialog, modal; OK writes the options back.
  void OnEditOptions();
  // Help::About: the About box, modal.
  void OnHelpAbout();
  // File::Exit: closes the window as its close button does.
  void OnFileExit();
  // The status dialog's Cancel: after the user confirms, the job stops at
  // its next progress step. True when the job is (now) being stopped.
  bool requestCancel();

  // The image set, cameras and options this window works on.
  Stitcher& stitcher() { return stitcher_; }
  // The guidance line.
  QString statusText() const;
  // The menu item of a command.
  QAction* commandAction(Command command) const;
  // How the guidance names a command: "Edit::Options", "编辑::选项".
  QString commandPath(Command command) const;
  // True from the start of a stitch job until its outcome has been shown.
  bool jobRunning() const { return stitcher_.jobRunning; }

  // Initial folder of the file dialog, relative to the current directory;
  // the current directory is used when it does not exist.
  QString initialDirectory = QStringLiteral("images/test");
  LogDestination logDestination = LogDestination::Nowhere;
  // The Options dialog shows angles in degrees.
  bool anglesInDegrees = true;

  // Replace the message boxes, the stitch job, the running of modal
  // dialogs and the viewer (tests, the screenshot helper); none may be
  // empty.
  void setMessageSink(MessageSink& sink) { messages_ = &sink; }
  void setJobFunction(JobFunction job) { job_ = std::move(job); }
  void setDialogRunner(DialogRunner runner) { runDialog_ = std::move(runner); }
  void setViewerOpener(ViewerOpener opener) { openViewer_ = std::move(opener); }

 protected:
  // A close request during a job asks to cancel it; once confirmed the
  // window closes when the job has stopped (the job's state lives in this
  // window), without showing the outcome.
  void closeEvent(QCloseEvent* event) override;
  // Local files dragged from a file manager are accepted and opened.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void runJob(const JobRequest& request);
  // Fills the result panel from a finished job.
  void showResult(const JobOutcome& outcome);
  // "Panorama N written to FILE (W x H pixels, K photographs)".
  QString panoramaLine(const PanoramaFile& panorama) const;
  void setCommandsEnabled(bool enabled);
  void showMessage(const QString& text);

  Stitcher stitcher_;
  QLabel* statusText_ = nullptr;
  QLabel* preview_ = nullptr;
  QLabel* resultText_ = nullptr;
  QListWidget* photographList_ = nullptr;
  QAction* actions_[5] = {};
  QString menuTitles_[5];
  bool closeRequested_ = false;
  // Raised by a confirmed Cancel; the job's progress steps read it.
  CancelFlag cancel_{false};
  CStatusDlg* status_ = nullptr;
  MessageSink* messages_;
  // The photographs last opened as the user chose them, and those of them
  // left out before the job (not a JPEG's name, unreadable) with the reason,
  // so that the result panel reports every one.
  std::vector<std::string> chosen_;
  std::vector<PhotographReport> refused_;
  JobFunction job_;
  DialogRunner runDialog_;
  ViewerOpener openViewer_;
};

}  // namespace sw
