// Where the feature coordinates of an image live: the photograph reduced by
// its number of halvings.
#pragma once

#include <vector>

#include "image/image.h"

namespace sw {

// (trunc(rows / 2^level), trunc(cols / 2^level), channels); a negative level
// doubles instead (level -1: twice the rows and columns). Sizes beyond the
// int range saturate.
ImageSize featureImageSize(const ImageSize& full, int level);

// featureImageSize of every image; both lists have one entry per image.
std::vector<ImageSize> featureImageSizes(const std::vector<ImageSize>& fullSizes, const std::vector<int>& levels);

}  // namespace sw
