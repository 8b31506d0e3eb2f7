// Correspondences that the adjusted cameras do not explain. Verification
// keeps every match that agrees with a 2-D similarity within its tolerance;
// with wide lenses and large turns that tolerance is loose, and about one
// match in ten lands several pixels from where the cameras put it. Left in,
// they pull squared-error adjustment off by tenths of a degree.
#pragma once

#include <utility>
#include <vector>

#include "camera/camera.h"
#include "features/match_table.h"

namespace sw {

// Removes, from every ordered pair (i, j) of images in list, each
// correspondence whose residual under the cameras (the distance in image j
// between its point and camera j's prediction from image i, centred
// feature-image pixels) is larger than
//   max(floor, factor x s),  s = median residual / 1.1774,
// s being the spread per axis that the median length of Gaussian 2-D
// residuals implies. Kept columns stay in order; counts follow. Returns the
// number removed. The table must be centred (MatchFrame::Centred);
// std::logic_error otherwise.
int removeOutliers(MatchTable& table, const std::vector<int>& list, const std::vector<Camera>& cameras, float factor,
                   float floor);
// The same over the given ordered pairs only: the spread is theirs alone.
int removeOutliers(MatchTable& table, const std::vector<std::pair<int, int>>& pairs,
                   const std::vector<Camera>& cameras, float factor, float floor);

}  // namespace sw
