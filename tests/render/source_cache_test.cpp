#include "render/source_cache.h"

#include <gtest/gtest.h>

namespace sw {
namespace {

// A prepared source of 10 x 10 x 1 samples (400 bytes) whose first sample
// counts the preparations.
struct Counting {
  int made = 0;
  PreparedSource operator()() {
    PreparedSource source;
    source.image.resize(10, 10, 1);
    source.image.data[0] = static_cast<float>(++made);
    return source;
  }
};

// Image 0 is asked for three times, image 1 once. A source is prepared once
// when the budget holds it, every time when it does not, and never kept for
// an image that will not be asked for again.
TEST(SourceCache, PreparesOnceWithinTheBudget) {
  const struct {
    int64_t budget;
    int preparationsOfImage0;
  } cases[] = {{400, 1}, {10000, 1}, {399, 3}, {0, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.budget);
    SourceCache cache({3, 1}, c.budget);
    Counting image0, image1;
    for (int use = 0; use < 3; ++use) {
      const auto source = cache.get(0, [&] { return image0(); });
      ASSERT_EQ(source->image.rows, 10);
      EXPECT_EQ(source->image.data[0], static_cast<float>(image0.made));
    }
    EXPECT_EQ(image0.made, c.preparationsOfImage0);
    cache.get(1, [&] { return image1(); });
    EXPECT_EQ(image1.made, 1);
  }
}

// A source made from memory (the kept feature image, halved or blurred) is
// made again for every use, whatever the budget: only decoded ones are
// kept, and the budget stays whole for them.
TEST(SourceCache, MakesSourcesFromMemoryAgainAndKeepsDecodedOnes) {
  SourceCache cache({3, 2}, 10000);
  Counting fromMemory, decoded;
  for (int use = 0; use < 3; ++use) {
    const auto source = cache.get(0, [&] {
      PreparedSource made = fromMemory();
      made.madeFromMemory = true;
      return made;
    });
    EXPECT_EQ(source->image.data[0], static_cast<float>(use + 1));
    EXPECT_FALSE(cache.holds(0));
    EXPECT_EQ(cache.freeBytes(), 10000);
  }
  cache.get(1, [&] { return decoded(); });
  EXPECT_TRUE(cache.holds(1));
  EXPECT_EQ(cache.freeBytes(), 10000 - 400);
  cache.get(1, [&] { return decoded(); });
  EXPECT_EQ(decoded.made, 1);
}

// After its last use a source is let go and its bytes serve the next image;
// the pointer handed out stays valid.
TEST(SourceCache, LetsASourceGoAfterItsLastUse) {
  SourceCache cache({2, 2}, 400);
  Counting image0, image1;
  const auto first = cache.get(0, [&] { return image0(); });
  cache.get(0, [&] { return image0(); });
  EXPECT_EQ(image0.made, 1);
  EXPECT_EQ(first->image.data[0], 1.0f);
  cache.get(1, [&] { return image1(); });
  cache.get(1, [&] { return image1(); });
  EXPECT_EQ(image1.made, 1) << "the budget freed by image 0 keeps image 1";
}

// Before each use the cache tells whether it is the image's last and
// whether its source is kept, and what the budget has left: a kept source
// counts against the budget until its last use.
TEST(SourceCache, TellsLastUsesKeptSourcesAndWhatIsLeft) {
  SourceCache cache({2, 1}, 1000);
  Counting image0, image1;
  EXPECT_FALSE(cache.lastUse(0));
  EXPECT_TRUE(cache.lastUse(1));
  EXPECT_FALSE(cache.holds(0));
  EXPECT_EQ(cache.freeBytes(), 1000);
  cache.get(0, [&] { return image0(); });
  EXPECT_TRUE(cache.lastUse(0));
  EXPECT_TRUE(cache.holds(0));
  EXPECT_EQ(cache.freeBytes(), 600);
  cache.get(1, [&] { return image1(); });
  EXPECT_FALSE(cache.holds(1)) << "not kept at its last use";
  EXPECT_EQ(cache.freeBytes(), 600);
  cache.get(0, [&] { return image0(); });
  EXPECT_EQ(image0.made, 1);
  EXPECT_FALSE(cache.holds(0));
  EXPECT_FALSE(cache.lastUse(0));
  EXPECT_EQ(cache.freeBytes(), 1000);
}

}  // namespace
}  // namespace sw
