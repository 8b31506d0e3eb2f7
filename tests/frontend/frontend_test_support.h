// Helpers shared by the desktop program's tests: a message sink that
// records instead of blocking, the language of the windows for one test,
// and access to controls by object name.
#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <QWidget>
#include <stdexcept>
#include <string>

#include "frontend/message_sink.h"
#include "frontend/translation.h"

namespace sw::test {

class RecordingSink : public MessageSink {
 public:
  void showMessage(QWidget*, const QString& text) override { messages.append(text); }
  bool confirm(QWidget*, const QString& text) override {
    questions.append(text);
    return answer;
  }
  QStringList messages;
  QStringList questions;
  // What every question is answered.
  bool answer = true;
};

// Windows made while it lives speak the language; English again afterwards.
class LanguageScope {
 public:
  explicit LanguageScope(const QString& language) { EXPECT_TRUE(useLanguage(language)); }
  ~LanguageScope() { useLanguage(kEnglish); }
  LanguageScope(const LanguageScope&) = delete;
  LanguageScope& operator=(const LanguageScope&) = delete;
};

// The child of parent with the object name; throws (failing the test) when
// there is none.
template <typename T>
T* child(const QObject& parent, const char* name) {
  T* found = parent.findChild<T*>(QString::fromLatin1(name));
  if (!found) throw std::runtime_error(std::string("no control named ") + name);
  return found;
}

}  // namespace sw::test
