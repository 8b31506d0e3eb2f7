// The About box: the program's icon, name and version, and an OK button.
#pragma once

#include <QDialog>

namespace sw {

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  // Title "About Seamwright", text "Seamwright v2.187", button "OK" (in
  // Chinese "关于 Seamwright" and "确定").
  explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace sw
