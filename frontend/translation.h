// The language of the desktop program's windows. The source texts are
// English; the Simplified Chinese translation (translations/*.ts, compiled
// into the program as a resource) is used under a Chinese locale or when
// asked for. Log lines, stage texts and the messages the pipeline words are
// not translated: they are the same words the command line prints.
#pragma once

#include <QString>

namespace sw {

// The languages the windows can speak, by the name --lang takes.
inline const QString kEnglish = QStringLiteral("en");
inline const QString kSimplifiedChinese = QStringLiteral("zh_CN");

// The language to use: requested when not empty ("en", "zh_CN", or any
// "zh..." locale name), else the first entry of LANGUAGE, else the locale of
// messages (LC_ALL, LC_MESSAGES, LANG). Chinese for a name starting with
// "zh", English for everything else. An empty string when requested names a
// language there is no translation for.
QString chooseLanguage(const QString& requested);

// Installs the translation of language (from chooseLanguage) into the
// running application, replacing an earlier one; English removes it.
// Windows made afterwards use it. False when the translation is missing.
bool useLanguage(const QString& language);

// The language useLanguage last installed; English before the first call.
QString currentLanguage();

}  // namespace sw
