#include "frontend/seamwright_dlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QUrl>
#include <QVBoxLayout>
#include <new>

#include "frontend/about_dlg.h"
#include "frontend/app_icon.h"
#include "frontend/message_sink.h"
#include "frontend/options_dlg.h"
#include "frontend/status_dlg.h"
#include "pipeline/option_conversions.h"
#include "pipeline/user_messages.h"

namespace sw {
namespace {

const QString kTooFewImages = QString::fromUtf8(kTooFewImagesMessage);
const QString kFileMissing = QString::fromUtf8(kFileMissingMessage);
const QString kNoImagesYet = QString::fromUtf8(kNoImagesYetMessage);
const QString kNoMatches = QString::fromUtf8(kNoMatchesMessage);
const QString kAfterJob = QStringLiteral("Select Edit::Options to set options");
const QString kAfterOptions = QStringLiteral("Select Stitch::Start to stitch");

// File names travel through the pipeline as the bytes the file system uses.
std::string fileSystemName(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString displayName(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// The outputs land beside the photographs: the folder of the chosen files
// becomes the current directory. The names are absolute by then.
void moveToFolderOf(const QString& path) { QDir::setCurrent(QFileInfo(path).absolutePath()); }

}  // namespace

CSeamwrightDlg::CSeamwrightDlg(QWidget* parent)
    : QMainWindow(parent),
      messages_(&messageBoxSink()),
      job_(runGuardedStitchJob),
      runDialog_([](QDialog& dialog) { return dialog.exec(); }),
      openViewer_([](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }) {
  setWindowTitle(QStringLiteral("Seamwright"));
  setWindowIcon(appIcon());

  struct Item {
    const char* menu;
    const char* label;
    Command command;
    void (CSeamwrightDlg::*handler)();
  };
  const Item items[] = {
      {"文件", "打开", kFileOpen, &CSeamwrightDlg::OnFileOpen},
      {"文件", "退出", kFileExit, &CSeamwrightDlg::OnFileExit},
      {"编辑", "选项", kEditOptions, &CSeamwrightDlg::OnEditOptions},
      {"缝针", "开始", kStitchStart, &CSeamwrightDlg::OnStitchStart},
      {"帮助", "关于", kHelpAbout, &CSeamwrightDlg::OnHelpAbout},
  };
  QMenu* menu = nullptr;
  QString menuTitle;
  for (const Item& item : items) {
    const QString title = QString::fromUtf8(item.menu);
    if (!menu || title != menuTitle) {
      menu = menuBar()->addMenu(title);
      menuTitle = title;
    }
    QAction* action = menu->addAction(QString::fromUtf8(item.label));
    action->setObjectName(QStringLiteral("command%1").arg(int(item.command)));
    connect(action, &QAction::triggered, this, item.handler);
    actions_[item.command - kHelpAbout] = action;
  }

  auto* central = new QWidget(this);
  statusText_ = new QLabel(QStringLiteral("选择文件::开始打开"), central);
  statusText_->setObjectName(QStringLiteral("statusText"));
  statusText_->setAlignment(Qt::AlignCenter);
  auto* title = new QLabel(QStringLiteral("SEAMWRIGHT"), central);
  title->setObjectName(QStringLiteral("title"));
  title->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(central);
  layout->addStretch(82);
  layout->addWidget(statusText_);
  layout->addWidget(title);
  layout->addStretch(100);
  setCentralWidget(central);
  resize(480, 325);
}

CSeamwrightDlg::~CSeamwrightDlg() = default;

QString CSeamwrightDlg::statusText() const { return statusText_->text(); }

QAction* CSeamwrightDlg::commandAction(Command command) const { return actions_[command - kHelpAbout]; }

void CSeamwrightDlg::OnFileOpen() {
  if (jobRunning()) return;
  const QString start = QDir(initialDirectory).exists() ? initialDirectory : QDir::currentPath();
  QFileDialog dialog(this, QString(), start);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setNameFilters({QStringLiteral("JPEG 文件 (*.jpg)"), QStringLiteral("所有文件 (*.*)")});
  if (runDialog_(dialog) != QDialog::Accepted) return;
  openFiles(dialog.selectedFiles());
}

void CSeamwrightDlg::openFiles(const QStringList& names) {
  if (names.isEmpty() || jobRunning()) return;
  // Absolute before anything else: the current directory moves below.
  QStringList paths;
  for (const QString& name : names) paths.append(QFileInfo(name).absoluteFilePath());

  if (paths.size() >= 2) {
    // The file dialog returns the focused file first; moving it to the end
    // restores the order in which the files were listed.
    paths.append(paths.takeFirst());
    std::vector<std::string> list;
    for (const QString& path : paths) list.push_back(fileSystemName(path));
    const std::vector<std::string> kept = keepStitchableNames(list);
    if (kept.size() < 2) {
      showMessage(kTooFewImages);
      return;
    }
    moveToFolderOf(displayName(kept.front()));
    runJob({JobKind::OpenImages, kept});
    return;
  }

  const QString& path = paths.front();
  if (!isDescriptionName(fileSystemName(path))) {
    showMessage(kTooFewImages);
    return;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    showMessage(kFileMissing);
    return;
  }
  file.close();
  moveToFolderOf(path);
  runJob({JobKind::OpenDescription, {fileSystemName(path)}});
}

void CSeamwrightDlg::OnStitchStart() {
  if (jobRunning()) return;
  if (!stitcher_.hasImageSet) {
    showMessage(kNoImagesYet);
    return;
  }
  runJob({JobKind::Start, {}});
}

void CSeamwrightDlg::OnEditOptions() {
  if (jobRunning()) return;
  COptionsDlg dialog(stitcher_.options, anglesInDegrees, *messages_, this);
  if (runDialog_(dialog) != QDialog::Accepted) return;
  const StitchOptions before = stitcher_.options;
  stitcher_.options = dialog.options();
  // Never cleared here: an earlier change may still call for a full run.
  if (changeRequiresFullRun(before, stitcher_.options)) stitcher_.fullRunRequired = true;
  if (stitcher_.hasImageSet) statusText_->setText(kAfterOptions);
}

void CSeamwrightDlg::OnHelpAbout() {
  CAboutDlg about(this);
  runDialog_(about);
}

void CSeamwrightDlg::OnFileExit() { close(); }

void CSeamwrightDlg::closeEvent(QCloseEvent* event) {
  if (jobRunning()) {
    closeRequested_ = true;
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

void CSeamwrightDlg::runJob(const JobRequest& request) {
  // The status dialog pumps events, so a command could arrive here from
  // inside a running job; the disabled menu is the first guard, this the
  // last. The guard is held until the job's outcome is known.
  JobOutcome outcome;
  {
    const JobGuard guard(stitcher_);
    if (!guard.held()) return;
    setCommandsEnabled(false);
    CStatusDlg status(this);
    status.show();
    JobSettings settings;
    settings.logDestination = logDestination;
    settings.outputDir = ".";
    try {
      outcome = job_(stitcher_, request, settings, &status);
    } catch (const std::bad_alloc&) {
      outcome = JobOutcome{};
      outcome.status = JobStatus::Failed;
      outcome.message = "Not enough memory to finish the panorama";
    } catch (const std::exception& error) {
      outcome = JobOutcome{};
      outcome.status = JobStatus::Failed;
      outcome.message = error.what();
    }
  }

  setCommandsEnabled(true);
  if (outcome.status != JobStatus::Refused) statusText_->setText(kAfterJob);

  switch (outcome.status) {
    case JobStatus::Written: {
      const std::string written = outcome.panoramaPath.empty() ? std::string("pano.jpg") : outcome.panoramaPath;
      openViewer_(QFileInfo(displayName(written)).absoluteFilePath());
      break;
    }
    case JobStatus::NoMatches:
      showMessage(kNoMatches);
      break;
    case JobStatus::Failed:
      showMessage(outcome.message.empty() ? QStringLiteral("The panorama could not be made")
                                          : QString::fromStdString(outcome.message));
      break;
    case JobStatus::Refused:
      if (!outcome.message.empty()) showMessage(QString::fromStdString(outcome.message));
      break;
  }
  if (closeRequested_) {
    closeRequested_ = false;
    close();
  }
}

void CSeamwrightDlg::setCommandsEnabled(bool enabled) {
  for (QAction* action : actions_) action->setEnabled(enabled);
}

void CSeamwrightDlg::showMessage(const QString& text) { messages_->showMessage(this, text); }

}  // namespace sw
