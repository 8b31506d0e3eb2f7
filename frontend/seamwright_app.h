// The desktop program's start-up: the Qt application, the command line, and
// the main window, which runs until the user closes it.
#pragma once

#include <QString>
#include <memory>

#include "pipeline/stitch_job.h"

class QApplication;

namespace sw {

// Reads the value of --log: "console" (standard output), "file" ("log.txt"
// beside the outputs) or "none". Returns false for any other text.
bool parseLogDestination(const QString& text, LogDestination& destination);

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
