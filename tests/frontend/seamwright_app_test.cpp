#include "frontend/seamwright_app.h"

#include <gtest/gtest.h>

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
  for (const auto& c : cases) {
    // An accepted text must change the value it starts from; a refused one
    // must leave it (File) alone.
    LogDestination destination =
        c.accepted && c.destination == LogDestination::File ? LogDestination::Console : LogDestination::File;
    EXPECT_EQ(parseLogDestination(QString::fromLatin1(c.text), destination), c.accepted) << c.text;
    EXPECT_EQ(destination, c.destination) << c.text;
  }
}

}  // namespace
}  // namespace sw
