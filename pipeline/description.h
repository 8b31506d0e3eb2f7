// The panorama description file "pano.txt": per image its name, its size
// and its camera, so that a panorama can be rendered again without matching.
#pragma once

#include <istream>
#include <ostream>

#include "camera/image_set.h"

namespace sw {

// One record per image in imageNames order. With projectionMatrices each
// record holds the camera's projection matrix instead (not readable back).
std::ostream& writeDescription(std::ostream& out, const ImageSet& images, bool projectionMatrices = false);
// Replaces names, sizes and cameras by the complete records read; a name is
// the whole name line, so names with blanks survive. Per-image working
// copies are emptied and panoramaImages lists the cameras with a non-zero
// focal length.
void readDescription(std::istream& in, ImageSet& images);

}  // namespace sw
