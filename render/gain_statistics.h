// The steps of gain compensation, exposed so that each can be checked on
// its own: the small working images, the overlap statistics between them
// and the per-channel least-squares solve.
#pragma once

#include <array>
#include <vector>

#include "camera/image_set.h"
#include "numerics/matrix.h"
#include "render/render_options.h"

namespace sw {

// Overlap statistics between the panorama images, indexed by panorama
// position (not image index).
struct OverlapStatistics {
  // counts(p, q): pixels of p's gain image inside the rectangle that q's
  // projected corners span; 0 when the pair was not measured.
  Matrix counts;
  // means[p * n + q]: per-channel mean of p's gain image over that rectangle.
  std::vector<std::array<float, 3>> means;
};

// Makes the gain image of image k when it is still missing: a copy of the
// feature image (or the photograph, when no feature image is kept) halved
// while both sides are at least 2 x gainImageMinSize. An existing gain image
// is kept unchanged. Throws JpegError when the photograph must be read and
// cannot be.
void ensureGainImage(ImageSet& images, int k, const RenderOptions& options);

// Statistics for every ordered pair of panorama positions. A pair is left
// unmeasured when some corner of the second image projects behind the first
// camera or onto its focal plane, or when the rectangle degenerates to a
// line.
OverlapStatistics measureOverlaps(const ImageSet& images);

// The gain of every panorama position for one channel, before scaling to the
// chosen mean. Positions without a pair measured in both directions have no
// equation of their own; they are left out of the system and get the mean of
// the solved gains (1 when nothing was solved), so they end at the chosen
// mean after scaling instead of turning the whole system singular. measured,
// when given, receives 1 for the positions that took part in the system.
Matrix solveChannelGains(const OverlapStatistics& stats, int channel, float gainSigma,
                         std::vector<char>* measured = nullptr);

}  // namespace sw
