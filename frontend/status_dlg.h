// The status dialog of a stitch job: one line of stage text, a bar for the
// current stage and a bar for the whole job. The job creates it, shows it
// modeless beside the main window and hands it to the progress reporter;
// the reporter's event pumping keeps both windows alive while the work runs
// on the user-interface thread. Cancel, Escape and the close button do not
// close it: they ask the job's owner to stop the job (cancelRequested), and
// the job ends the dialog when it has stopped.
#pragma once

#include <QDialog>
#include <QString>

#include "progress/progress_reporter.h"

class QLabel;
class QPushButton;
class QProgressBar;

namespace sw {

class CStatusDlg : public QDialog, public ProgressDisplay {
  Q_OBJECT

 public:
  // Title "Status" (Chinese "状态"), stage text the same, both bars empty,
  // and a Cancel button.
  explicit CStatusDlg(QWidget* parent = nullptr);

  // The line above the bars ("Loading image 3 of 8").
  void setStageText(const std::string& text) override;
  // The upper bar: range 0..maximum at position. A bar of maximum 0 (a
  // stage with a single item) is shown as 0..1, full once the position
  // reaches the maximum, instead of the toolkit's busy animation, which
  // would suggest that nothing is known.
  void setStageBar(int maximum, int position) override;
  // The lower bar: the whole job, treated like the stage bar.
  void setOverallBar(int maximum, int position) override;
  // Dispatches every pending event of the thread: paints, moves, and the
  // user's commands to the main window (which refuses new jobs meanwhile).
  void pumpEvents() override;
  // Paints the dialog now rather than when the event loop next gets to it.
  void repaint() override;
  using QDialog::repaint;

  // What the dialog shows now: the stage text, the upper (stage) and the
  // lower (whole job) bar.
  QString stageText() const;
  const QProgressBar* stageBar() const { return stageBar_; }
  const QProgressBar* overallBar() const { return overallBar_; }

  // The Cancel button ("cancelButton").
  QPushButton* cancelButton() const { return cancelButton_; }
  // Shows that the job is stopping: the stage text says so and Cancel is
  // disabled.
  void showCancelling();

  // Escape: the same as Cancel. The dialog stays until the job ends it.
  void reject() override;

 signals:
  // Cancel, Escape or the close button: the user wants the job stopped.
  void cancelRequested();

 protected:
  // The window manager's close request is Cancel too.
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* stageText_;
  QProgressBar* stageBar_;
  QProgressBar* overallBar_;
  QPushButton* cancelButton_;
};

}  // namespace sw
