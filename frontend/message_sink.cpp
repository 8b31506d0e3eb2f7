/*
 * Shows messages and questions in Qt's static message boxes, which block until answered.
 */
#include "frontend/message_sink.h"

#include <QMessageBox>

namespace sw {

void MessageBoxSink::showMessage(QWidget* parent, const QString& text) {
  QMessageBox::warning(parent, QStringLiteral("Seamwright"), text);
}

bool MessageBoxSink::confirm(QWidget* parent, const QString& text) {
  // Escape or closing the box counts as No, so just an explicit Yes returns true.
  return QMessageBox::question(parent, QStringLiteral("Seamwright"), text, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

MessageSink& messageBoxSink() {
  static MessageBoxSink sink;
  return sink;
}

}  // namespace sw
