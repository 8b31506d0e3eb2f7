/*
 * Picks the language of the windows and keeps at most one translator installed. chooseLanguage
 * maps a request or the environment to a language name, which useLanguage then loads from the
 * resources. The translator and the current name live in function-local statics.
 */
#include "frontend/translation.h"

#include <QCoreApplication>
#include <QTranslator>
#include <memory>

namespace sw {
namespace {

std::unique_ptr<QTranslator>& installed() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

QString& current() {
  static QString language = kEnglish;
  return language;
}

QString environmentLanguage() {
  // LANGUAGE is a list of preferences ("zh_CN:en"); the first one counts.
  const QString list = qEnvironmentVariable("LANGUAGE");
  // "zh_CN:en" gives "zh_CN"; an empty first entry, as in ":en", falls through to the locale
  // variables.
  const QString first = list.section(QLatin1Char(':'), 0, 0);
  if (!first.isEmpty()) return first;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const QString value = qEnvironmentVariable(name);
    if (!value.isEmpty()) return value;
  }
  return QString();
}

}  // namespace

QString chooseLanguage(const QString& requested) {
  if (!requested.isEmpty()) {
    if (requested.startsWith(QLatin1String("zh"))) return kSimplifiedChinese;
    if (requested == kEnglish || requested.startsWith(QLatin1String("en_")) || requested == QLatin1String("C"))
      return kEnglish;
    // "zh_TW" has already become zh_CN and "en_GB" en, while "de" ends here.
    return QString();
  }
  return environmentLanguage().startsWith(QLatin1String("zh")) ? kSimplifiedChinese : kEnglish;
}

bool useLanguage(const QString& language) {
  std::unique_ptr<QTranslator>& translator = installed();
  if (translator) {
    QCoreApplication::removeTranslator(translator.get());
    translator.reset();
  }
  // The earlier translator is already gone, so a failed load below leaves the program in English.
  current() = kEnglish;
  if (language == kEnglish) return true;
  auto loaded = std::make_unique<QTranslator>();
  if (!loaded->load(QStringLiteral(":/i18n/seamwright_%1.qm").arg(language))) return false;
  QCoreApplication::installTranslator(loaded.get());
  // QCoreApplication does not own the translator, so it must be kept alive here; moving the
  // pointer leaves the installed object's address unchanged.
  translator = std::move(loaded);
  current() = language;
  return true;
}

QString currentLanguage() { return current(); }

}  // namespace sw
