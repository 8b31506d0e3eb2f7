// Where the windows send the messages a user has to acknowledge ("Please
// select 2 or more images", a refused option value, a failed job). The
// program shows them in message boxes; tests replace the sink so that
// nothing blocks and the texts can be checked.
#pragma once

#include <QString>

class QWidget;

namespace sw {

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // Shows text to the user on behalf of parent (which may be null) and
  // returns once the user has acknowledged it.
  virtual void showMessage(QWidget* parent, const QString& text) = 0;
  // Asks a yes/no question ("Stop stitching?") on behalf of parent and
  // returns true for yes.
  virtual bool confirm(QWidget* parent, const QString& text) = 0;
};

// A modal message box titled "Seamwright" with one OK button; questions
// with Yes and No, No the default.
class MessageBoxSink : public MessageSink {
 public:
  void showMessage(QWidget* parent, const QString& text) override;
  bool confirm(QWidget* parent, const QString& text) override;
};

// The message box sink shared by every window that was given no other.
MessageSink& messageBoxSink();

}  // namespace sw
