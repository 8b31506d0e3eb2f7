// The desktop program's start-up: the Qt application, the command line, and
// the main window, which runs until the user closes it.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "pipeline/stitch_job.h"

class QApplication;
class QCommandLineParser;

namespace sw {

// Reads the value of --log: "console" (standard output), "file" ("log.txt"
// beside the outputs) or "none". Returns false for any other text.
bool parseLogDestination(const QString& text, LogDestination& destination);

class CSeamwrightDlg;

// What the desktop program's command line asks for.
struct DesktopCommandLine {
  LogDestination logDestination = LogDestination::Nowhere;
  // From --lang, LANGUAGE or the locale (chooseLanguage).
  QString language;
  // Photographs or a description, in the order given.
  QStringList files;
  bool help = false;
  bool version = false;
  // What is wrong with the command line; empty when nothing is.
  QString error;
};

// Reads arguments (the program's name first) with the options declared on
// parser, which can then show the help and version texts.
DesktopCommandLine parseDesktopCommandLine(QCommandLineParser& parser, const QStringList& arguments);

// Opens files in window, in their order, once the event loop runs: the
// window is shown first, as when they are dropped on it.
void openWhenShown(CSeamwrightDlg& window, const QStringList& files);

class CSeamwrightApp {
 public:
  // Creates the Qt application; argc and argv must outlive the object.
  CSeamwrightApp(int& argc, char** argv);
  ~CSeamwrightApp();

  // Reads the command line (--log console|file|none, default none; --lang
  // en|zh_CN, default from LANGUAGE or the locale; then the files to open),
  // installs the translation, shows the main window, opens the files in the
  // order given as File::Open would, and returns the exit code once the
  // window has been closed. A bad option is reported on standard error with
  // exit code 2.
  int run();

 private:
  std::unique_ptr<QApplication> application_;
};

}  // namespace sw
