#include "frontend/seamwright_app.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>

#include "frontend/app_icon.h"
#include "frontend/seamwright_dlg.h"
#include "frontend/translation.h"

namespace sw {

bool parseLogDestination(const QString& text, LogDestination& destination) {
  if (text == QLatin1String("console")) {
    destination = LogDestination::Console;
  } else if (text == QLatin1String("file")) {
    destination = LogDestination::File;
  } else if (text == QLatin1String("none")) {
    destination = LogDestination::Nowhere;
  } else {
    return false;
  }
  return true;
}

CSeamwrightApp::CSeamwrightApp(int& argc, char** argv) : application_(std::make_unique<QApplication>(argc, argv)) {
  QApplication::setApplicationName(QStringLiteral("Seamwright"));
  QApplication::setApplicationVersion(QStringLiteral(SEAMWRIGHT_VERSION));
  QApplication::setWindowIcon(appIcon());
}

CSeamwrightApp::~CSeamwrightApp() = default;

int CSeamwrightApp::run() {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Builds panoramas from overlapping JPEG photographs."));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption logOption(QStringLiteral("log"),
                                     QStringLiteral("Where the log goes: console, file (log.txt) or none."),
                                     QStringLiteral("destination"), QStringLiteral("none"));
  parser.addOption(logOption);
  const QCommandLineOption langOption(QStringLiteral("lang"),
                                      QStringLiteral("Language of the windows: en or zh_CN (default: from the locale)."),
                                      QStringLiteral("language"));
  parser.addOption(langOption);
  // A desktop's "Open with" passes the chosen photographs here.
  parser.addPositionalArgument(QStringLiteral("files"),
                               QStringLiteral("Photographs to stitch, or one description file to render again."),
                               QStringLiteral("[files...]"));
  if (!parser.parse(QApplication::arguments())) {
    std::fprintf(stderr, "seamwright: %s\n", qPrintable(parser.errorText()));
    return 2;
  }
  if (parser.isSet(QStringLiteral("help"))) parser.showHelp(0);
  if (parser.isSet(QStringLiteral("version"))) parser.showVersion();

  LogDestination destination = LogDestination::Nowhere;
  const QString logValue = parser.value(logOption);
  if (!parseLogDestination(logValue, destination)) {
    std::fprintf(stderr, "seamwright: unknown log destination \"%s\" (use console, file or none)\n",
                 qPrintable(logValue));
    return 2;
  }

  const QString language = chooseLanguage(parser.value(langOption));
  if (language.isEmpty()) {
    std::fprintf(stderr, "seamwright: unknown language \"%s\" (use en or zh_CN)\n",
                 qPrintable(parser.value(langOption)));
    return 2;
  }
  if (!useLanguage(language))
    std::fprintf(stderr, "seamwright: the %s translation is missing; using English\n", qPrintable(language));

  CSeamwrightDlg window;
  window.logDestination = destination;
  window.show();
  const QStringList files = parser.positionalArguments();
  if (!files.isEmpty()) {
    // Once the window is up, as if the files had been dropped on it.
    QTimer::singleShot(0, &window, [&window, files] { window.openFilesInOrder(files); });
  }
  return QApplication::exec();
}

}  // namespace sw
