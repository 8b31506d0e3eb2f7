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
  Matrix projection;
};

class SourceCache {
 public:
  // Image indices 0..imageCount-1; keeps sources while their samples fit
  // into byteBudget bytes (0 keeps none).
  SourceCache(int imageCount, int64_t byteBudget);

  // The prepared source of image k: the kept one, or prepare()'s result,
  // which is kept when it fits into what is left of the budget. Blocks on
  // other threads asking for the same image wait for one preparation.
  std::shared_ptr<const PreparedSource> get(int k, const std::function<PreparedSource()>& prepare);

 private:
  struct Entry {
    std::mutex mutex;
    std::shared_ptr<const PreparedSource> kept;
  };
  std::vector<std::unique_ptr<Entry>> entries_;
  std::mutex budgetMutex_;
  int64_t remaining_ = 0;
};

}  // namespace sw
