#include "render/source_cache.h"

#include <algorithm>

namespace sw {

SourceCache::SourceCache(int imageCount, int64_t byteBudget) : remaining_(byteBudget) {
  entries_.reserve(static_cast<size_t>(std::max(imageCount, 0)));
  for (int k = 0; k < imageCount; ++k) entries_.push_back(std::make_unique<Entry>());
}

std::shared_ptr<const PreparedSource> SourceCache::get(int k, const std::function<PreparedSource()>& prepare) {
  if (k < 0 || static_cast<size_t>(k) >= entries_.size()) return std::make_shared<const PreparedSource>(prepare());
  Entry& entry = *entries_[k];
  std::lock_guard<std::mutex> lock(entry.mutex);
  if (entry.kept) return entry.kept;
  auto made = std::make_shared<const PreparedSource>(prepare());
  const int64_t bytes = static_cast<int64_t>(made->image.data.size() * sizeof(float));
  std::lock_guard<std::mutex> budget(budgetMutex_);
  if (bytes <= remaining_) {
    remaining_ -= bytes;
    entry.kept = made;
  }
  return made;
}

}  // namespace sw
