// Where the tests find pictures they do not make themselves.
//
// The shared photographs live beside our own checkouts, in the folder the
// build was configured with (SEAMWRIGHT_TEST_DATA, by default ../shared/data);
// a clone on its own has none. The demonstration picture comes from the
// Debian package mate-backgrounds. A test that needs one of them starts with
// SW_REQUIRE_SHARED_DATA() or SW_REQUIRE_DEMO_PICTURE(), which report it
// skipped, with one line saying why, when it is absent.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

namespace sw_test {

inline bool sharedDataPresent() { return std::filesystem::is_directory(SW_SHARED_DATA); }

}  // namespace sw_test

#define SW_REQUIRE_SHARED_DATA()                                                                        \
  do {                                                                                                  \
    if (!::sw_test::sharedDataPresent())                                                                \
      GTEST_SKIP() << "the shared photographs are not in " SW_SHARED_DATA                               \
                      " (configure with -DSEAMWRIGHT_TEST_DATA=FOLDER to run this test)";               \
  } while (0)

#ifdef SW_DEMO_PICTURE
#define SW_REQUIRE_DEMO_PICTURE()                                                                       \
  do {                                                                                                  \
    if (!std::filesystem::is_regular_file(SW_DEMO_PICTURE))                                             \
      GTEST_SKIP() << "the demonstration picture " SW_DEMO_PICTURE                                       \
                      " is missing (Debian package mate-backgrounds)";                                  \
  } while (0)
#endif
