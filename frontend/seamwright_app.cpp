/*
 * Starts the desktop program: the QApplication is built first, the arguments are turned into a
 * plain record, and run() acts on that record by reporting an error, printing help or version, or
 * showing the main window. Parsing itself prints nothing and opens nothing. The translation has to
 * be installed before the window is built, because the window fetches its texts in its
 * constructor.
 */
#include "frontend/seamwright_app.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>

#include "frontend/app_icon.h"
#include "frontend/seamwright_dlg.h"
#include "frontend/translation.h"

namespace sw {

// The match is exact and case-sensitive: "Console" is refused. On false, destination keeps the
// value it had.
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

// Defined here, where QApplication is a complete type; the header only declares it, and the
// unique_ptr needs the full class to delete its object.
CSeamwrightApp::~CSeamwrightApp() = default;

DesktopCommandLine parseDesktopCommandLine(QCommandLineParser& parser, const QStringList& arguments) {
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

  DesktopCommandLine line;
  // Unlike process(), parse() reports a bad option instead of ending the program. On an early
  // return the fields not yet read keep their defaults.
  if (!parser.parse(arguments)) {
    line.error = parser.errorText();
    return line;
  }
  line.help = parser.isSet(QStringLiteral("help"));
  line.version = parser.isSet(QStringLiteral("version"));
  const QString logValue = parser.value(logOption);
  if (!parseLogDestination(logValue, line.logDestination)) {
    line.error = QStringLiteral("unknown log destination \"%1\" (use console, file or none)").arg(logValue);
    return line;
  }
  line.language = chooseLanguage(parser.value(langOption));
  if (line.language.isEmpty()) {
    line.error = QStringLiteral("unknown language \"%1\" (use en or zh_CN)").arg(parser.value(langOption));
    return line;
  }
  line.files = parser.positionalArguments();
  return line;
}

void openWhenShown(CSeamwrightDlg& window, const QStringList& files) {
  if (files.isEmpty()) return;
  CSeamwrightDlg* target = &window;
  // The zero delay queues the call until the event loop runs. With the window as context object
  // the call is dropped if the window is destroyed first, and files is captured by value because
  // the caller's list may be gone by then.
  QTimer::singleShot(0, target, [target, files] { target->openFilesInOrder(files); });
}

int CSeamwrightApp::run() {
  QCommandLineParser parser;
  const DesktopCommandLine line = parseDesktopCommandLine(parser, QApplication::arguments());
  if (!line.error.isEmpty()) {
    std::fprintf(stderr, "seamwright: %s\n", qPrintable(line.error));
    return 2;
  }
  // Both calls end the process, so no window is built after them.
  if (line.help) parser.showHelp(0);
  if (line.version) parser.showVersion();
  if (!useLanguage(line.language))
    std::fprintf(stderr, "seamwright: the %s translation is missing; using English\n", qPrintable(line.language));

  CSeamwrightDlg window;
  window.logDestination = line.logDestination;
  window.show();
  openWhenShown(window, line.files);
  return QApplication::exec();
}

}  // namespace sw
