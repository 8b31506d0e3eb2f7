/*
 * Counts down the expected uses of each image and holds its prepared source between them, charging
 * the sample bytes to one shared budget. Each entry has its own mutex, so preparing one image does
 * not hold up requests for another. Where both locks are needed, the entry's is taken before the
 * budget's; keep that order, or two threads can deadlock.
 */
#include "render/source_cache.h"

#include <algorithm>

namespace sw {

SourceCache::SourceCache(std::vector<int> uses, int64_t byteBudget) : remaining_(byteBudget) {
  entries_.reserve(uses.size());
  for (const int count : uses) {
    entries_.push_back(std::make_unique<Entry>());
    entries_.back()->usesLeft = count;
  }
}

void SourceCache::releaseAfterLastUse(Entry& entry) {
  if (entry.usesLeft > 0 || !entry.kept) return;
  std::lock_guard<std::mutex> budget(budgetMutex_);
  remaining_ += entry.bytes;
  entry.kept.reset();
  entry.bytes = 0;
}

std::shared_ptr<const PreparedSource> SourceCache::get(int k, const std::function<PreparedSource()>& prepare) {
  if (k < 0 || static_cast<size_t>(k) >= entries_.size()) return std::make_shared<const PreparedSource>(prepare());
  Entry& entry = *entries_[k];
  std::lock_guard<std::mutex> lock(entry.mutex);
  // Counted before preparing, so a throwing prepare() still uses up one request. With uses of 2,
  // the first call leaves 1 and may keep the source; the second leaves 0 and releases it.
  --entry.usesLeft;
  std::shared_ptr<const PreparedSource> source = entry.kept;
  if (!source) {
    // Runs under the entry's lock: a second caller for the same image waits, and prepare() must
    // not ask the cache about this image.
    source = std::make_shared<const PreparedSource>(prepare());
    const int64_t bytes = static_cast<int64_t>(source->image.data.size() * sizeof(float));
    // Test and subtraction share one lock, so two images cannot claim the same bytes. It ends with
    // this block, before releaseAfterLastUse locks the same mutex.
    std::lock_guard<std::mutex> budget(budgetMutex_);
    if (entry.usesLeft > 0 && !source->madeFromMemory && bytes <= remaining_) {
      remaining_ -= bytes;
      entry.kept = source;
      entry.bytes = bytes;
    }
  }
  releaseAfterLastUse(entry);
  return source;
}

bool SourceCache::wouldKeep(int k, int64_t bytes) {
  if (k < 0 || static_cast<size_t>(k) >= entries_.size()) return false;
  Entry& entry = *entries_[k];
  std::lock_guard<std::mutex> lock(entry.mutex);
  if (entry.kept) return true;
  std::lock_guard<std::mutex> budget(budgetMutex_);
  // The coming request is still counted here, hence 1 where get(), having counted it, compares
  // with 0.
  return entry.usesLeft > 1 && bytes <= remaining_;
}

bool SourceCache::lastUse(int k) {
  if (k < 0 || static_cast<size_t>(k) >= entries_.size()) return false;
  Entry& entry = *entries_[k];
  std::lock_guard<std::mutex> lock(entry.mutex);
  return entry.usesLeft == 1;
}

bool SourceCache::holds(int k) {
  if (k < 0 || static_cast<size_t>(k) >= entries_.size()) return false;
  Entry& entry = *entries_[k];
  std::lock_guard<std::mutex> lock(entry.mutex);
  return entry.kept != nullptr;
}

int64_t SourceCache::heldBytes(int k) {
  if (k < 0 || static_cast<size_t>(k) >= entries_.size()) return 0;
  Entry& entry = *entries_[k];
  std::lock_guard<std::mutex> lock(entry.mutex);
  return entry.kept ? entry.bytes : 0;
}

int64_t SourceCache::freeBytes() {
  std::lock_guard<std::mutex> budget(budgetMutex_);
  return remaining_;
}

void SourceCache::passOver(int k) {
  if (k < 0 || static_cast<size_t>(k) >= entries_.size()) return;
  Entry& entry = *entries_[k];
  std::lock_guard<std::mutex> lock(entry.mutex);
  --entry.usesLeft;
  releaseAfterLastUse(entry);
}

}  // namespace sw
