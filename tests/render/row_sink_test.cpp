/*
 * Checks that a picture handed out in bands of rows has the same samples as one rendered whole
 * into memory. The recording sink appends what arrives to its buffers, and the tests compare these
 * with the whole picture in 8 bits, in 16 bits and joined from several tiles. The sink needs begin
 * before the first put, since begin sets the width and first row that put relies on. The last test
 * checks the sharing of block rows among tiles by itself.
 */
#include "render/row_sink.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <vector>

#include "render/renderer.h"
#include "render/tiles.h"
#include "render_fixtures.h"

namespace sw {
namespace {

// Keeps every band it is handed, as a file writer would see them.
class RecordingSink : public RowSink {
 public:
  explicit RecordingSink(int bits) : bits_(bits) {}
  int bitsPerSample() const override { return bits_; }
  void begin(int w, int h, int first, int count) override {
    width = w;
    height = h;
    firstRow = first;
    rows = count;
    ++begun;
  }
  void put(const PictureBand& band) override {
    // received grows after this check, so firstRow + received is the row due next: with bands of
    // 24 rows from row 0, the third must start at 48.
    EXPECT_EQ(band.firstRow, firstRow + received) << "bands come in order, each after the last";
    EXPECT_EQ(band.cols, width);
    received += band.rows;
    bandRows.push_back(band.rows);
    // The word copy is counted out as rows * width * 3, so words past the band's own rows are not
    // recorded; the bytes are taken whole.
    if (bits_ == 16) {
      words.insert(words.end(), band.words.begin(), band.words.begin() + static_cast<size_t>(band.rows) * width * 3);
    } else {
      bytes.insert(bytes.end(), band.bytes.data.begin(), band.bytes.data.end());
    }
  }
  void end() override { ++ended; }

  int width = 0, height = 0, firstRow = 0, rows = 0, received = 0, begun = 0, ended = 0;
  std::vector<int> bandRows;
  std::vector<uint8_t> bytes;
  std::vector<uint16_t> words;

 private:
  int bits_;
};

// The whole sphere 256 wide in 24-pixel blocks: 6 rows of 11 blocks.
RenderOptions smallBlocks(int blendMode) {
  RenderOptions options;
  options.autoCrop = false;
  options.outputWidth = 256;
  options.blendMode = static_cast<BlendMode>(blendMode);
  options.renderMemoryBudget = 0;
  options.minBlockSize = 24;
  return options;
}

TEST(RowSink, StreamedRowsAreThoseOfTheWholePicture) {
  for (int blendMode : {0, 1, 2}) {
    SCOPED_TRACE(blendMode);
    const RenderOptions options = smallBlocks(blendMode);
    const ByteImage whole = testing::renderSphereSet(options);
    ImageSet set = testing::sphereSet();
    RecordingSink sink(8);
    ProgressReporter progress;
    std::ostringstream log;
    const RenderSummary summary = Renderer(options).render(sink, set, progress, log);
    EXPECT_EQ(sink.begun, 1);
    EXPECT_EQ(sink.ended, 1);
    // 256 / 24 rounds up to 11 columns, and the 128 rows, 5 * 24 + 8, to 6 rows of blocks.
    EXPECT_EQ(summary.blockCount, 66);
    // One band per row of blocks, the last one the rest of the rows.
    EXPECT_EQ(sink.bandRows, (std::vector<int>{24, 24, 24, 24, 24, 8}));
    EXPECT_EQ(sink.width, whole.cols);
    EXPECT_EQ(sink.height, whole.rows);
    EXPECT_EQ(sink.bytes, whole.data);
  }
}

TEST(RowSink, SixteenBitSamplesHoldTheEightBitOnes) {
  const RenderOptions options = smallBlocks(2);
  const ByteImage whole = testing::renderSphereSet(options);
  ImageSet set = testing::sphereSet();
  RecordingSink sink(16);
  ProgressReporter progress;
  std::ostringstream log;
  Renderer(options).render(sink, set, progress, log);
  ASSERT_EQ(sink.words.size(), whole.data.size());
  long differ = 0, finer = 0;
  for (size_t i = 0; i < whole.data.size(); ++i) {
    // A byte b widens to b * 257, which takes 255 to 65535. Division by 257 drops the fraction:
    // 25800 gives 100 with remainder 100, so it matches byte 100 and counts as finer.
    differ += sink.words[i] / 257 != whole.data[i];
    finer += sink.words[i] % 257 != 0;
  }
  EXPECT_EQ(differ, 0);
  // The blending leaves fractions that 8 bits drop.
  EXPECT_GT(finer, static_cast<long>(whole.data.size() / 4));
}

TEST(RowSink, TilesRenderTheRowsOfTheWholePicture) {
  for (int count : {1, 2, 4, 6}) {
    SCOPED_TRACE(count);
    const ByteImage whole = testing::renderSphereSet(smallBlocks(2));
    std::vector<uint8_t> joined;
    int blocks = 0;
    for (int index = 1; index <= count; ++index) {
      RenderOptions options = smallBlocks(2);
      options.tileIndex = index;
      options.tileCount = count;
      ImageSet set = testing::sphereSet();
      RecordingSink sink(8);
      ProgressReporter progress;
      std::ostringstream log;
      const RenderSummary summary = Renderer(options).render(sink, set, progress, log);
      // joined holds the rows of the earlier tiles at 256 * 3 bytes each, so its size gives the
      // row this tile must start at: 18432 / 768 = 24 after one row of blocks.
      EXPECT_EQ(sink.firstRow, static_cast<int>(joined.size() / (whole.cols * 3)));
      EXPECT_EQ(sink.received, sink.rows);
      EXPECT_EQ(summary.firstRow, sink.firstRow);
      EXPECT_EQ(summary.rows, sink.rows);
      blocks += summary.blockCount;
      joined.insert(joined.end(), sink.bytes.begin(), sink.bytes.end());
    }
    EXPECT_EQ(blocks, 66);
    EXPECT_EQ(joined, whole.data);
  }
}

TEST(Tiles, StripsOfWholeRowsOfBlocks) {
  struct Case {
    int rowsOfBlocks, index, count, first, end;
  };
  // The bounds are rowsOfBlocks * index / count rounded down, taken at index - 1 and index: 6 rows
  // in 4 tiles are cut at 0, 1, 3, 4 and 6.
  for (const Case& c : std::vector<Case>{{6, 1, 1, 0, 6}, {6, 1, 4, 0, 1}, {6, 2, 4, 1, 3}, {6, 3, 4, 3, 4},
                                          {6, 4, 4, 4, 6}, {5, 5, 5, 4, 5}}) {
    const BlockRowRange range = tileBlockRows(c.rowsOfBlocks, c.index, c.count);
    EXPECT_EQ(range.first, c.first) << c.index << " of " << c.count;
    EXPECT_EQ(range.end, c.end) << c.index << " of " << c.count;
  }
  // Indices run from 1 to count, and three rows of blocks cannot give four tiles a row each.
  EXPECT_THROW(tileBlockRows(6, 0, 4), std::runtime_error);
  EXPECT_THROW(tileBlockRows(6, 5, 4), std::runtime_error);
  EXPECT_THROW(tileBlockRows(3, 1, 4), std::runtime_error);
}

}  // namespace
}  // namespace sw
