/*
 * Lays out one fixed-size row of icon, version text and an OK button that closes the dialog as
 * accepted.
 */
#include "frontend/about_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "frontend/app_icon.h"

namespace sw {

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setWindowTitle(tr("About Seamwright"));

  auto* icon = new QLabel(this);
  // Object names let code without a member pointer reach the widgets through findChild.
  icon->setObjectName(QStringLiteral("icon"));
  icon->setPixmap(appIcon().pixmap(32, 32));
  auto* version = new QLabel(QStringLiteral("Seamwright v2.187"), this);
  version->setObjectName(QStringLiteral("version"));
  auto* ok = new QPushButton(tr("OK"), this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(16);
  layout->addWidget(icon, 0, Qt::AlignTop);
  layout->addWidget(version, 1, Qt::AlignVCenter);
  layout->addWidget(ok, 0, Qt::AlignTop);
  // The dialog takes its size from the layout, so a longer translated text widens the box instead
  // of being cut.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace sw
