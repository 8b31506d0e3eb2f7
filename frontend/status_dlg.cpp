/*
 * Shows a stitch job's progress and turns each way of dismissing the dialog into a cancel request.
 * The progress setters only write to child widgets, and the new state reaches the screen through
 * repaint or pumpEvents. The button, Escape and the close request all end in cancelRequested, and
 * none of them hides the dialog. Whether the Cancel button is enabled doubles as the record that
 * the job is already stopping.
 */
#include "frontend/status_dlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace sw {
namespace {

// The range is set before the value because QProgressBar ignores a value outside its range.
// Clamping therefore matters: 12 of 10 shows as 10 instead of leaving the bar where it was. With
// maximum 0, position 0 already shows a full bar.
void setBar(QProgressBar* bar, int maximum, int position) {
  if (maximum <= 0) {
    bar->setRange(0, 1);
    bar->setValue(position >= maximum ? 1 : 0);
    return;
  }
  bar->setRange(0, maximum);
  bar->setValue(position < 0 ? 0 : (position > maximum ? maximum : position));
}

QProgressBar* makeBar(QWidget* parent, const QString& name) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(name);
  bar->setTextVisible(false);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setFixedWidth(160);
  return bar;
}

}  // namespace

CStatusDlg::CStatusDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(tr("Status"));
  setModal(false);

  stageText_ = new QLabel(tr("Status"), this);
  stageText_->setObjectName(QStringLiteral("stageText"));
  stageText_->setAlignment(Qt::AlignCenter);
  stageText_->setMinimumWidth(260);
  stageBar_ = makeBar(this, QStringLiteral("stageBar"));
  overallBar_ = makeBar(this, QStringLiteral("overallBar"));
  cancelButton_ = new QPushButton(tr("Cancel"), this);
  cancelButton_->setObjectName(QStringLiteral("cancelButton"));
  // Return must not stop a job by accident; only a click or Escape does.
  cancelButton_->setAutoDefault(false);
  connect(cancelButton_, &QPushButton::clicked, this, &CStatusDlg::cancelRequested);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 18, 12, 18);
  layout->addWidget(stageText_);
  layout->addSpacing(6);
  layout->addWidget(stageBar_, 0, Qt::AlignHCenter);
  layout->addWidget(overallBar_, 0, Qt::AlignHCenter);
  layout->addSpacing(6);
  layout->addWidget(cancelButton_, 0, Qt::AlignHCenter);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void CStatusDlg::setStageText(const std::string& text) { stageText_->setText(QString::fromStdString(text)); }

void CStatusDlg::setStageBar(int maximum, int position) { setBar(stageBar_, maximum, position); }

void CStatusDlg::setOverallBar(int maximum, int position) { setBar(overallBar_, maximum, position); }

// Slots run inside this call, so cancelRequested may be emitted and handled before it returns to
// the job.
void CStatusDlg::pumpEvents() { QCoreApplication::processEvents(); }

void CStatusDlg::repaint() {
  // The qualified call reaches the widget's own repaint; an unqualified one would call this
  // override again without end.
  if (isVisible()) QDialog::repaint();
}

QString CStatusDlg::stageText() const { return stageText_->text(); }

void CStatusDlg::showCancelling() {
  stageText_->setText(tr("Cancelling..."));
  cancelButton_->setEnabled(false);
}

void CStatusDlg::reject() {
  // QDialog::reject is deliberately not called, since it would hide the dialog. Once
  // showCancelling has disabled the button, further Escapes and close requests emit nothing.
  if (cancelButton_->isEnabled()) emit cancelRequested();
}

void CStatusDlg::closeEvent(QCloseEvent* event) {
  event->ignore();
  reject();
}

}  // namespace sw
