// The size decisions of the feature stage: how far a photograph is halved
// for detection and for gain compensation, where detection starts, and
// whether a feature image stays in memory.
#pragma once

#include <vector>

#include "features/feature_options.h"
#include "image/image.h"

namespace sw {

// Whether an image of rows x cols, reduced from a photograph of
// photoRows x photoCols, is halved once more for feature extraction. An
// image of fewer than two rows or columns is never halved, so that
// out-of-range settings cannot empty it.
bool halveForFeatures(int photoRows, int photoCols, int rows, int cols, const FeatureOptions& options);

// Whether the gain image of rows x cols is halved once more.
bool halveForGain(int rows, int cols, const FeatureOptions& options);

// The size of a photograph reduced by `level` halvings, where its feature
// coordinates live: (trunc(rows / 2^level), trunc(cols / 2^level),
// channels), the size halveImage leaves after as many halvings. A negative
// level doubles instead (level -1: twice the rows and columns). Sizes beyond
// the int range saturate. Every size of a feature image (or of one halving)
// is computed here.
ImageSize featureImageSize(const ImageSize& full, int level);

// featureImageSize of every image; an image without a level has level 0.
std::vector<ImageSize> featureImageSizes(const std::vector<ImageSize>& fullSizes, const std::vector<int>& levels);

// Number of halvings from a photograph of the given size to its feature
// image, and from the feature image to the gain image; the feature stage
// halves its images this many times.
int featureHalvings(ImageSize photo, const FeatureOptions& options);
int gainHalvings(ImageSize featureImage, const FeatureOptions& options);

// Detector start mode for a feature image: doubled detection (1) when the
// smaller side is below upsampleBelowDim, also storing the doubled level
// (0) when it is below upsampleBelowDim / sqrt(2), detectorStartMode
// otherwise.
int detectorStartModeFor(int rows, int cols, const FeatureOptions& options);

// Whether a feature image of rows x cols x channels fits the per-image
// share siftMemoryBudget / (4 x channels x imageCount) of the budget.
bool keepFeatureImage(int rows, int cols, int channels, int imageCount, int budget);

// Whether a photograph of rows x cols, reduced for its features, is kept
// as decoded too (three bytes a pixel), so that a render that needs it at
// its own scale reads it from memory instead of decoding its file again:
// when the photographs of the pile, each kept so, take no more than half
// the budget (the feature images' share) together.
bool keepDecodedPhotograph(int rows, int cols, int imageCount, int budget);

// Number of leading neighbours accepted as matches: at most
// matchesPerFeature, each closer than ratio times the reference distance,
// counting stops at the first that is not. The reference is the k-th
// neighbour's distance, or the farthest found when fewer than k were found
// (so a lone neighbour is never accepted).
int acceptedMatchCount(const double* distances, int found, int k, int matchesPerFeature, float ratio);

}  // namespace sw
