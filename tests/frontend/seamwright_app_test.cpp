/*
 * Checks how command-line arguments become a log destination, a language and a list of files, and
 * how files named there reach the main window. The parsing tests are tables that need no window.
 * The last test makes empty files, records the job request instead of stitching, and needs its
 * steps in order: sink and job function go in before openWhenShown, and only the event loop turn
 * after that lets the request arrive.
 */
#include "frontend/seamwright_app.h"

#include <gtest/gtest.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "frontend/seamwright_dlg.h"
#include "frontend/translation.h"
#include "frontend_test_support.h"

namespace sw {
namespace {

TEST(CommandLine, LogDestinationValues) {
  const struct {
    const char* text;
    bool accepted;
    LogDestination destination;
  } cases[] = {
      {"console", true, LogDestination::Console}, {"file", true, LogDestination::File},
      {"none", true, LogDestination::Nowhere},    {"File", false, LogDestination::File},
      {"", false, LogDestination::File},          {"log.txt", false, LogDestination::File},
  };
  // The match is exact, so "File" and "log.txt" are refused. The row for "file" starts from
  // Console, since a start at File would hide a parser that accepts the text but sets nothing.
  for (const auto& c : cases) {
    // An accepted text must change the value it starts from; a refused one
    // must leave it (File) alone.
    LogDestination destination =
        c.accepted && c.destination == LogDestination::File ? LogDestination::Console : LogDestination::File;
    EXPECT_EQ(parseLogDestination(QString::fromLatin1(c.text), destination), c.accepted) << c.text;
    EXPECT_EQ(destination, c.destination) << c.text;
  }
}

TEST(CommandLine, OptionsAndFilesInTheirOrder) {
  const struct {
    QStringList arguments;
    QString error;  // start of the error, or empty
    LogDestination log;
    QString language;
    QStringList files;
  } cases[] = {
      {{"seamwright", "b.jpg", "a.jpeg", "c.JPG"}, "", LogDestination::Nowhere, QString(), {"b.jpg", "a.jpeg", "c.JPG"}},
      {{"seamwright", "--log", "file", "--lang", "zh_CN", "pano.txt"}, "", LogDestination::File, kSimplifiedChinese,
       {"pano.txt"}},
      {{"seamwright", "--lang", "en"}, "", LogDestination::Nowhere, kEnglish, {}},
      {{"seamwright", "--lang", "fr", "a.jpg"}, "unknown language \"fr\"", LogDestination::Nowhere, QString(), {}},
      {{"seamwright", "--log", "paper"}, "unknown log destination \"paper\"", LogDestination::Nowhere, QString(), {}},
      {{"seamwright", "--colour"}, "Unknown option", LogDestination::Nowhere, QString(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(" ").toStdString());
    // A parser keeps the options added to it and the values it has read, so each row gets its own.
    QCommandLineParser parser;
    const DesktopCommandLine line = parseDesktopCommandLine(parser, c.arguments);
    // The log, language and files of a refused row are not compared: the "fr" row lists no files
    // although a.jpg was given.
    if (!c.error.isEmpty()) {
      EXPECT_TRUE(line.error.startsWith(c.error)) << line.error.toStdString();
      continue;
    }
    EXPECT_TRUE(line.error.isEmpty()) << line.error.toStdString();
    EXPECT_EQ(line.logDestination, c.log);
    // Without --lang the language follows the environment.
    EXPECT_EQ(line.language, c.language.isEmpty() ? chooseLanguage(QString()) : c.language);
    EXPECT_EQ(line.files, c.files);
  }
}

// Photographs named on the command line start a job once the window runs,
// in the order given.
TEST(CommandLine, FilesOpenOnceTheWindowRuns) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QStringList files;
  // The names are out of alphabetical order on purpose for the final comparison: sorting them
  // would put a.jpeg first.
  for (const char* name : {"c.jpg", "a.jpeg", "b.JPG"}) {
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    files.append(file.fileName());
  }
  const QString startDirectory = QDir::currentPath();
  test::RecordingSink sink;
  CSeamwrightDlg window;
  window.setMessageSink(sink);
  std::vector<JobRequest> requests;
  window.setJobFunction([&](Stitcher&, const JobRequest& request, const JobSettings&, ProgressDisplay*) {
    requests.push_back(request);
    return JobOutcome{};
  });
  openWhenShown(window, files);
  EXPECT_TRUE(requests.empty()) << "not before the event loop runs";
  QCoreApplication::processEvents();
  // Opening files can move the current directory into the temporary folder. It is put back before
  // the next ASSERT, which could leave the test early.
  QDir::setCurrent(startDirectory);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, JobKind::OpenImages);
  QStringList names;
  for (const std::string& name : requests[0].names) names.append(QFileInfo(QString::fromStdString(name)).fileName());
  EXPECT_EQ(names, QStringList({"c.jpg", "a.jpeg", "b.JPG"}));
  EXPECT_TRUE(sink.messages.isEmpty());
}

}  // namespace
}  // namespace sw
