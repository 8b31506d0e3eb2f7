// The order in which camera registration takes the images of a panorama,
// and the coordinate conventions it sets up before the first adjustment.
#pragma once

#include <vector>

#include "camera/camera.h"
#include "features/match_table.h"
#include "image/image.h"

namespace sw {

// Shifts every point of the table from feature-image pixels to coordinates
// centred on its feature image (the table's frame becomes
// MatchFrame::Centred; std::logic_error when it is not in feature-image
// pixels) and returns, per image, the pixel transform from those centred
// coordinates to full-resolution pixels. featureSizes come from
// featureImageSizes (features/feature_sizing.h).
std::vector<Matrix> centreMatchCoordinates(MatchTable& table, const std::vector<ImageSize>& featureSizes,
                                           const std::vector<int>& featureLevels);

// The first member of the pair (i, j), both from panorama, with the most
// correspondences; the pair found first in panorama order wins a tie. 0
// when no pair has any.
int chooseFirstImage(const MatchTable& table, const std::vector<int>& panorama);

struct NextImage {
  int registered = 0;    // the registered partner
  int unregistered = 0;  // the image to add
  int count = 0;         // their larger directed count; 0 when none connects
};

// The unregistered image of panorama with the most correspondences (in
// either direction) to a registered one, with that partner; a tie keeps the
// earlier registered image, then the earlier unregistered one.
NextImage chooseNextImage(const MatchTable& table, const std::vector<int>& panorama,
                          const std::vector<bool>& registered);

}  // namespace sw
