#include "frontend/message_sink.h"

#include <QMessageBox>

namespace sw {

void MessageBoxSink::showMessage(QWidget* parent, const QString& text) {
  QMessageBox::warning(parent, QStringLiteral("Seamwright"), text);
}

MessageSink& messageBoxSink() {
  static MessageBoxSink sink;
  return sink;
}

}  // namespace sw
