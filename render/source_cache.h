// The source images of one render, kept between blocks. A photograph's
// prepared source (reduced to the resolution its whole footprint needs,
// blurred, gain-corrected) is the same for every block it touches, so
// within the memory budget it is decoded and prepared once per render.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "image/image.h"
#include "numerics/matrix.h"

namespace sw {

// A source ready for sampling and its world-to-pixel projection.
struct PreparedSource {
  Image image;
  // A source that is a kept feature image as it stands, but for the gains,
  // is not copied: it is read from there (image stays empty) and the gains
  // are applied as it is sampled. The image set outlives the render.
  const Image* borrowed = nullptr;
  // The same for a kept feature image held as bytes: read in place.
  const ByteImage* borrowedBytes = nullptr;
  std::vector<float> gains;
  // Made from the kept feature image by halving or blurring, not decoded:
  // making it again for a later block costs less than holding it through
  // the blending between, so the cache does not keep it.
  bool madeFromMemory = false;
  Matrix projection;
  // Source pixels per output pixel left to the interpolation kernel.
  float spacing = 1.0f;
  // A source read for one block only holds the window of the whole source
  // that the block samples: it starts at this row and column of a source
  // of wholeRows x wholeCols. Both 0 for a whole source.
  PixelWindow window;
  int wholeRows = 0;
  int wholeCols = 0;

  // The samples in the whole source's coordinates.
  WindowedImage view() const {
    WindowedImage view = borrowedBytes    ? WindowedImage(*borrowedBytes)
                         : wholeRows <= 0 ? WindowedImage(borrowed ? *borrowed : image)
                                          : WindowedImage(image, window.firstRow, window.firstCol, wholeRows, wholeCols);
    if (!gains.empty()) view.gains = gains.data();
    return view;
  }
};

class SourceCache {
 public:
  // Image k is asked for uses[k] times (by as many blocks); a source is
  // kept while it will be asked for again and its samples fit into what is
  // left of byteBudget bytes (0 keeps none).
  SourceCache(std::vector<int> uses, int64_t byteBudget);

  // The prepared source of image k: the kept one, or prepare()'s result,
  // which is kept when it will be asked for again, fits into what is left
  // of the budget and was not made from memory. After its last use it is
  // let go (the caller's copy of the pointer stays valid).
  std::shared_ptr<const PreparedSource> get(int k, const std::function<PreparedSource()>& prepare);

  // Whether image k's source is kept, or a new one of bytes would be kept
  // when prepared now: a source that would not be is better read by
  // windows, block by block.
  bool wouldKeep(int k, int64_t bytes);
  // Whether the next use of image k is its last: a source prepared for it
  // then is not kept, and a kept one is let go, whatever else the cache
  // holds, so a source not kept may be prepared beforehand, alongside
  // others.
  bool lastUse(int k);
  // Whether image k's source is kept.
  bool holds(int k);
  // The budget image k's kept source takes (0 when none is kept).
  int64_t heldBytes(int k);
  // What is left of the budget for keeping sources.
  int64_t freeBytes();
  // Image k is read without the cache this time (a window of it): one use
  // less, and a kept source let go after its last use.
  void passOver(int k);

 private:
  struct Entry {
    std::mutex mutex;
    std::shared_ptr<const PreparedSource> kept;
    int usesLeft = 0;
    int64_t bytes = 0;
  };
  // Gives a kept source's bytes back once it will not be asked for again;
  // the caller holds the entry's lock.
  void releaseAfterLastUse(Entry& entry);

  std::vector<std::unique_ptr<Entry>> entries_;
  std::mutex budgetMutex_;
  int64_t remaining_ = 0;
};

}  // namespace sw
