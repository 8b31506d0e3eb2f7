/*
 * Runs the main window: it takes photographs or a description from the file dialog, a drop or the
 * command line, hands them to a stitch job and shows what came of it. New files pass through
 * openFilesInOrder(), a repeat through OnStitchStart(), and both call runJob(), which holds the
 * job guard, shows the status dialog and passes the outcome to showResult(). The job is a plain
 * call that pumps events, so handlers can be entered while it runs; those that would start or
 * change something test jobRunning() first.
 */
#include "frontend/seamwright_dlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>
#include <QRegularExpression>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>
#include <new>

#include "frontend/about_dlg.h"
#include "frontend/app_icon.h"
#include "frontend/message_sink.h"
#include "frontend/options_dlg.h"
#include "frontend/status_dlg.h"
#include "pipeline/option_conversions.h"
#include "pipeline/run_report.h"
#include "pipeline/user_messages.h"

namespace sw {
namespace {

const QString kTooFewImages = QString::fromUtf8(kTooFewImagesMessage);
const QString kFileMissing = QString::fromUtf8(kFileMissingMessage);
const QString kNoMatches = QString::fromUtf8(kNoMatchesMessage);

// Largest size of the preview of a written panorama.
constexpr int kPreviewWidth = 520;
constexpr int kPreviewHeight = 200;

// File names travel through the pipeline as the bytes the file system uses.
std::string fileSystemName(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString displayName(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// The outputs land beside the photographs: the folder of the chosen files
// becomes the current directory. The names are absolute by then.
void moveToFolderOf(const QString& path) { QDir::setCurrent(QFileInfo(path).absolutePath()); }

// A menu text as the guidance names it: without the mnemonic ("&File",
// "文件(&F)") and without the ellipsis of a command that opens a dialog.
QString plainMenuText(QString text) {
  // Removes a bracketed mnemonic whole, so "文件(&F)" becomes "文件"; taking out only the "&" would
  // leave "文件(F)".
  static const QRegularExpression mnemonicInBrackets(QStringLiteral("\\(&[^)]\\)"));
  text.remove(mnemonicInBrackets);
  // A doubled "&&" stands for a literal ampersand. It is parked as a control character while the
  // single ones are removed, then put back: "A && &B..." ends as "A & B".
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
  if (text.endsWith(QLatin1String("..."))) text.chop(3);
  return text.trimmed();
}

// The photographs' part of a drop: local files only, in the order given.
QStringList droppedFiles(const QMimeData* data) {
  QStringList files;
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) files.append(url.toLocalFile());
  return files;
}

}  // namespace

// The job, the viewer and the message sink set here are defaults that setters can replace. The
// menu has to be filled before the central widget is made, because the first status text asks
// commandPath() for a menu title and a label.
CSeamwrightDlg::CSeamwrightDlg(QWidget* parent)
    : QMainWindow(parent),
      messages_(&messageBoxSink()),
      job_(runGuardedStitchJob),
      runDialog_([](QDialog& dialog) { return dialog.exec(); }),
      openViewer_([](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }) {
  setWindowTitle(QStringLiteral("Seamwright"));
  setWindowIcon(appIcon());
  setAcceptDrops(true);

  // Preferences has no standard key on some desktops; Ctrl+, is the common
  // choice there.
  QList<QKeySequence> preferences = QKeySequence::keyBindings(QKeySequence::Preferences);
  if (preferences.isEmpty()) preferences.append(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  struct Item {
    QString menu;
    QString label;
    Command command;
    void (CSeamwrightDlg::*handler)();
    QList<QKeySequence> keys;
  };
  const Item items[] = {
      {tr("&File"), tr("&Open..."), kFileOpen, &CSeamwrightDlg::OnFileOpen, {QKeySequence(Qt::CTRL | Qt::Key_O)}},
      {tr("&File"), tr("E&xit"), kFileExit, &CSeamwrightDlg::OnFileExit, {QKeySequence(Qt::CTRL | Qt::Key_Q)}},
      {tr("&Edit"), tr("&Options..."), kEditOptions, &CSeamwrightDlg::OnEditOptions, preferences},
      {tr("&Stitch"), tr("&Start"), kStitchStart, &CSeamwrightDlg::OnStitchStart,
       {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter), QKeySequence(Qt::Key_F5)}},
      {tr("&Help"), tr("&About Seamwright"), kHelpAbout, &CSeamwrightDlg::OnHelpAbout, {}},
  };
  QMenu* menu = nullptr;
  QString menuTitle;
  // A new menu starts when the title differs from the previous row's, so rows of one menu must
  // stand together: the two File rows share a menu, while a File row placed after Help would open
  // a second one.
  for (const Item& item : items) {
    if (!menu || item.menu != menuTitle) {
      menu = menuBar()->addMenu(item.menu);
      menuTitle = item.menu;
    }
    QAction* action = menu->addAction(item.label);
    action->setObjectName(QStringLiteral("command%1").arg(int(item.command)));
    action->setShortcuts(item.keys);
    connect(action, &QAction::triggered, this, item.handler);
    // Both arrays are indexed by the distance from kHelpAbout, so it has to be the lowest command
    // value and the others must stay within the arrays' size.
    actions_[item.command - kHelpAbout] = action;
    menuTitles_[item.command - kHelpAbout] = item.menu;
  }
  // F10 opens the menu bar, as on other desktop programs.
  auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
  connect(menuKey, &QShortcut::activated, this, [this] {
    if (!menuBar()->actions().isEmpty()) menuBar()->setActiveAction(menuBar()->actions().first());
  });

  auto* central = new QWidget(this);
  statusText_ = new QLabel(tr("Select %1 to begin").arg(commandPath(kFileOpen)), central);
  statusText_->setObjectName(QStringLiteral("statusText"));
  statusText_->setAlignment(Qt::AlignCenter);
  auto* title = new QLabel(QStringLiteral("SEAMWRIGHT"), central);
  title->setObjectName(QStringLiteral("title"));
  title->setAlignment(Qt::AlignCenter);
  preview_ = new QLabel(central);
  preview_->setObjectName(QStringLiteral("preview"));
  preview_->setAlignment(Qt::AlignCenter);
  preview_->hide();
  resultText_ = new QLabel(central);
  resultText_->setObjectName(QStringLiteral("resultText"));
  resultText_->setWordWrap(true);
  resultText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  resultText_->hide();
  photographList_ = new QListWidget(central);
  photographList_->setObjectName(QStringLiteral("photographList"));
  photographList_->hide();
  auto* layout = new QVBoxLayout(central);
  // Spare height is split 82 to 100 above and below while the list is hidden, which puts the texts
  // slightly above the middle; once the list shows, it takes a share of 100 as well.
  layout->addStretch(82);
  layout->addWidget(statusText_);
  layout->addWidget(title);
  layout->addWidget(preview_);
  layout->addWidget(resultText_);
  layout->addWidget(photographList_, 100);
  layout->addStretch(100);
  setCentralWidget(central);
  resize(480, 325);
}

CSeamwrightDlg::~CSeamwrightDlg() = default;

QString CSeamwrightDlg::statusText() const { return statusText_->text(); }

QAction* CSeamwrightDlg::commandAction(Command command) const { return actions_[command - kHelpAbout]; }

// Builds the name used in guidance texts from the menu itself, for example "File::Open" from
// "&File" and "&Open...", so a translated menu is named as the user sees it.
QString CSeamwrightDlg::commandPath(Command command) const {
  return plainMenuText(menuTitles_[command - kHelpAbout]) + QStringLiteral("::") +
         plainMenuText(commandAction(command)->text());
}

void CSeamwrightDlg::OnFileOpen() {
  if (jobRunning()) return;
  const QString start = QDir(initialDirectory).exists() ? initialDirectory : QDir::currentPath();
  QFileDialog dialog(this, QString(), start);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setNameFilters({tr("JPEG files") + QStringLiteral(" (*.jpg *.JPG *.jpeg *.JPEG)"),
                         tr("Panorama description") + QStringLiteral(" (*.txt *.TXT)"),
                         tr("All files") + QStringLiteral(" (*)")});
  if (runDialog_(dialog) != QDialog::Accepted) return;
  openFiles(dialog.selectedFiles());
}

void CSeamwrightDlg::openFiles(const QStringList& names) {
  // The file dialog returns the focused file first; moving it to the end
  // restores the order in which the files were listed.
  QStringList ordered = names;
  // With c focused, the dialog gives c, a, b and this yields a, b, c. Lists that are already in
  // order must go to openFilesInOrder() instead, or their first file would end up last.
  if (ordered.size() >= 2) ordered.append(ordered.takeFirst());
  openFilesInOrder(ordered);
}

void CSeamwrightDlg::openFilesInOrder(const QStringList& names) {
  if (names.isEmpty() || jobRunning()) return;
  // Absolute before anything else: the current directory moves below.
  QStringList paths;
  for (const QString& name : names) paths.append(QFileInfo(name).absoluteFilePath());

  if (paths.size() >= 2) {
    std::vector<std::string> list;
    for (const QString& path : paths) list.push_back(fileSystemName(path));
    std::vector<std::string> dropped;
    // Two or more names mean photographs. The count is tested again on what is left: three files
    // with two dropped leave one, which is too few, and chosen_ and refused_ then still describe
    // the earlier choice.
    const std::vector<std::string> kept = keepStitchableNames(list, &dropped);
    if (kept.size() < 2) {
      showMessage(kTooFewImages);
      return;
    }
    // chosen_ keeps the complete list, dropped names included, while the job gets only kept; the
    // run report in showResult() is built from both lists.
    chosen_ = list;
    refused_.clear();
    for (const std::string& name : dropped)
      refused_.push_back({name, PhotographFate::Unreadable, droppedNameReason(name)});
    moveToFolderOf(displayName(kept.front()));
    runJob({JobKind::OpenImages, kept});
    return;
  }

  const QString& path = paths.front();
  chosen_.clear();
  refused_.clear();
  if (!isDescriptionName(fileSystemName(path))) {
    showMessage(kTooFewImages);
    return;
  }
  // Opened only to learn whether the description can be read, before the directory moves or a job
  // starts; the job is given the name, not this handle.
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
    showMessage(tr("Before %1, choose the photographs with %2")
                    .arg(commandPath(kStitchStart), commandPath(kFileOpen)));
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
  if (stitcher_.hasImageSet) statusText_->setText(tr("Select %1 to stitch").arg(commandPath(kStitchStart)));
}

void CSeamwrightDlg::OnHelpAbout() {
  CAboutDlg about(this);
  runDialog_(about);
}

void CSeamwrightDlg::OnFileExit() { close(); }

// Returns true when the job is to stop, whether the user agrees now or did so earlier, and false
// when no job runs or the user declines. It only raises the flag that runJob() put into the job's
// settings; the job ends when it acts on that flag.
bool CSeamwrightDlg::requestCancel() {
  if (!jobRunning()) return false;
  if (cancel_.load()) return true;
  if (!messages_->confirm(this, tr("Stop stitching? Nothing will be written, and earlier outputs stay as they are.")))
    return false;
  cancel_.store(true);
  if (status_) status_->showCancelling();
  return true;
}

// A close during a job is refused at first and turned into a cancel request. If the user agrees,
// closeRequested_ makes runJob() close the window once the job has returned. If the job is already
// being cancelled, requestCancel() returns true without asking again.
void CSeamwrightDlg::closeEvent(QCloseEvent* event) {
  if (jobRunning()) {
    event->ignore();
    if (!closeRequested_ && requestCancel()) closeRequested_ = true;
    return;
  }
  QMainWindow::closeEvent(event);
}

void CSeamwrightDlg::dragEnterEvent(QDragEnterEvent* event) {
  // Without acceptance here Qt delivers no drop, so the drag is turned away during a job or when
  // it carries no local file.
  if (!jobRunning() && !droppedFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void CSeamwrightDlg::dropEvent(QDropEvent* event) {
  const QStringList files = droppedFiles(event->mimeData());
  if (jobRunning() || files.isEmpty()) return;
  event->acceptProposedAction();
  openFilesInOrder(files);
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
    // A flag left set by an earlier cancelled job would stop this one too.
    cancel_.store(false);
    CStatusDlg status(this);
    // Lets requestCancel() reach the dialog, which is a local of this block. The pointer is
    // cleared below after a caught exception too, so it does not outlast the dialog.
    status_ = &status;
    connect(&status, &CStatusDlg::cancelRequested, this, &CSeamwrightDlg::requestCancel);
    status.show();
    JobSettings settings;
    settings.logDestination = logDestination;
    // The current directory, which openFilesInOrder() has set to the folder of the photographs or
    // the description; a Start uses whatever is current.
    settings.outputDir = ".";
    settings.cancel = &cancel_;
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
    status_ = nullptr;
  }

  setCommandsEnabled(true);
  // The block above has ended, so the guard and the status dialog are gone before close() is
  // called; closeEvent() would refuse again while jobRunning() holds.
  if (closeRequested_) {
    // The user asked to close: the outcome is of no interest any more.
    closeRequested_ = false;
    close();
    return;
  }
  // A refused job leaves the earlier result and status text on show; only its message, if it has
  // one, appears.
  if (outcome.status != JobStatus::Refused) {
    statusText_->setText(tr("Select %1 to set options").arg(commandPath(kEditOptions)));
    showResult(outcome);
  }

  switch (outcome.status) {
    case JobStatus::Written: {
      if (outcome.panoramaPath.empty()) break;
      const QString path = QFileInfo(displayName(outcome.panoramaPath)).absoluteFilePath();
      // The desktop may have no viewer for JPEG files at all; say so rather
      // than leave the user waiting for a window.
      if (!openViewer_(path))
        showMessage(tr("No viewer could be started to show %1").arg(QDir::toNativeSeparators(path)));
      break;
    }
    case JobStatus::NoMatches:
      showMessage(kNoMatches);
      break;
    case JobStatus::Failed:
      showMessage(outcome.message.empty() ? QStringLiteral("The panorama could not be made")
                                          : QString::fromStdString(outcome.message));
      break;
    case JobStatus::Cancelled:
      // The user asked for it; the result panel says what it means.
      break;
    case JobStatus::Refused:
      if (!outcome.message.empty()) showMessage(QString::fromStdString(outcome.message));
      break;
  }
}

QString CSeamwrightDlg::panoramaLine(const PanoramaFile& panorama) const {
  // Falls back on the description when the panorama has no picture file. A width of zero selects
  // the text without a size.
  const std::string& file = panorama.panoramaPath.empty() ? panorama.descriptionPath : panorama.panoramaPath;
  const QString path = QDir::toNativeSeparators(QFileInfo(displayName(file)).absoluteFilePath());
  if (panorama.width == 0)
    return tr("Panorama %1 written to %2 (%3 photographs)").arg(panorama.number).arg(path).arg(panorama.photographs.size());
  return tr("Panorama %1 written to %2 (%3 x %4 pixels, %5 photographs)")
      .arg(panorama.number)
      .arg(path)
      .arg(panorama.width)
      .arg(panorama.height)
      .arg(panorama.photographs.size());
}

void CSeamwrightDlg::showResult(const JobOutcome& outcome) {
  preview_->clear();
  preview_->hide();
  QString text;
  switch (outcome.status) {
    case JobStatus::Written: {
      if (!outcome.panoramaPath.empty()) {
        const QString path = QFileInfo(displayName(outcome.panoramaPath)).absoluteFilePath();
        // Read reduced: a panorama can be far larger than the screen.
        QImageReader reader(path);
        // For a JPEG the size comes from the header, so nothing large is decoded yet. The fit
        // keeps the shape: 10400 x 2000 becomes 520 x 100, bound by the width, and 4000 x 2000
        // becomes 400 x 200, bound by the height. Smaller pictures are enlarged to fit.
        const QSize full = reader.size();
        if (full.isValid()) reader.setScaledSize(full.scaled(kPreviewWidth, kPreviewHeight, Qt::KeepAspectRatio));
        const QImage image = reader.read();
        if (!image.isNull()) {
          preview_->setPixmap(QPixmap::fromImage(image));
          preview_->show();
        }
        text = tr("Panorama written to %1").arg(QDir::toNativeSeparators(path));
      }
      const QString description = QFileInfo(displayName(outcome.descriptionPath)).absoluteFilePath();
      if (!text.isEmpty()) text += QLatin1Char('\n');
      text += tr("Cameras written to %1").arg(QDir::toNativeSeparators(description));
      // Every panorama asked for: the later ones beside the first.
      for (size_t k = 1; k < outcome.panoramas.size(); ++k) text += QLatin1Char('\n') + panoramaLine(outcome.panoramas[k]);
      break;
    }
    case JobStatus::Cancelled:
      text = outcome.panoramas.empty() ? tr("Stitching was cancelled; nothing was written.")
                                       : tr("Stitching was cancelled; only these panoramas were written:");
      break;
    case JobStatus::NoMatches:
    case JobStatus::Failed:
      text = (outcome.panoramas.empty() ? tr("No panorama was made: %1") : tr("Not every panorama was made: %1"))
                 .arg(outcome.message.empty() ? QStringLiteral("The panorama could not be made")
                                              : QString::fromStdString(outcome.message));
      break;
    case JobStatus::Refused:
      return;
  }

  // Panoramas written before a later one failed or was cancelled stay.
  if (outcome.status != JobStatus::Written)
    for (const PanoramaFile& panorama : outcome.panoramas) text += QLatin1Char('\n') + panoramaLine(panorama);

  photographList_->clear();
  int used = 0;
  // The report joins the outcome with the chosen and dropped names. It is listed only when the
  // outcome itself holds photographs; otherwise the outcome's empty list is used and the list
  // widget stays hidden.
  const RunReport runReport = makeRunReport(outcome, chosen_, refused_);
  const std::vector<PhotographReport>& photographs =
      outcome.stitch.photographs.empty() ? outcome.stitch.photographs : runReport.photographs;
  for (const PhotographReport& report : photographs) {
    const QString name = QFileInfo(displayName(report.name)).fileName();
    QString line;
    switch (report.fate) {
      case PhotographFate::Used:
        ++used;
        // A photograph cut short still decodes, its missing part grey: the
        // user should know it is in the picture.
        line = report.detail.empty()
                   ? tr("%1: used").arg(name)
                   : tr("%1: used, but damaged (%2)").arg(name, QString::fromStdString(report.detail));
        if (report.panorama > 1) line += QLatin1Char(' ') + tr("(panorama %1)").arg(report.panorama);
        break;
      case PhotographFate::SmallerPanorama:
        line = tr("%1: left out, it belongs to a smaller panorama").arg(name);
        break;
      case PhotographFate::NoVerifiedMatch:
        line = tr("%1: left out, no verified match with the other photographs").arg(name);
        break;
      case PhotographFate::NotRegistered:
        line = tr("%1: left out, it could not be registered").arg(name);
        break;
      case PhotographFate::Unreadable:
        line = tr("%1: damaged or unreadable (%2)").arg(name, QString::fromStdString(report.detail));
        break;
    }
    // Constructed with the list as parent, the item adds itself and belongs to the list, so the
    // clear() above deletes it next time.
    auto* item = new QListWidgetItem(line, photographList_);
    item->setData(Qt::UserRole, static_cast<int>(report.fate));
    item->setToolTip(displayName(report.name));
  }
  if (outcome.status == JobStatus::Written && !photographs.empty())
    text += QLatin1Char('\n') + tr("%1 of %2 photographs used").arg(used).arg(photographs.size());
  resultText_->setText(text);
  resultText_->show();
  photographList_->setVisible(photographList_->count() > 0);
  // Only grows the window, each side separately: 480 x 325 becomes 600 x 520, while 800 x 400
  // becomes 800 x 520.
  resize(size().expandedTo(QSize(600, 520)));
}

void CSeamwrightDlg::setCommandsEnabled(bool enabled) {
  // Exit is among the actions, so its shortcut is off during a job too; closing the window itself
  // still reaches closeEvent().
  for (QAction* action : actions_) action->setEnabled(enabled);
}

void CSeamwrightDlg::showMessage(const QString& text) { messages_->showMessage(this, text); }

}  // namespace sw
