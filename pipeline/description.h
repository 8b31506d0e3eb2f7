// The panorama description file "pano.txt": per image its name, its size
// and its camera, so that a panorama can be rendered again without matching.
#pragma once

#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>

#include "camera/image_set.h"

namespace sw {

// One record per image in imageNames order. With projectionMatrices each
// record holds the camera's projection matrix instead (not readable back).
std::ostream& writeDescription(std::ostream& out, const ImageSet& images, bool projectionMatrices = false);
// A description that is not a complete, sound set of records. what() is one
// line naming the file, the line and the value: "F, line N: ...".
class DescriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Limits of a record, chosen so that every product the renderer forms from
// a camera (pixel transform x focal length x a pixel position) stays far
// inside the single-precision range:
// - a side is 1..65500 pixels, the largest a JPEG file can hold;
// - the focal length is 0 (outside the panorama) or in (0, 1e7] feature
//   pixels: 1e7 is a field of view of a third of a degree on the largest
//   photograph, well past any lens;
// - the pixel transform of a placed photograph is [[s, 0, a], [0, s, b],
//   [0, 0, 1]], the only shape the renderer reads, with 0 < s <= 65536 (16
//   halvings) and offsets within 1e7;
// - its rotation is orthonormal with determinant +1 to within 1e-3 on every
//   element of R R^T - I: the writer's six significant digits leave errors
//   near 1e-6, hand-edited four-digit values near 2e-4, while anything
//   farther off would shear or mirror the picture;
// - every number is finite; the numbers of a photograph outside the
//   panorama are not used and need only be finite and within 1e7.
inline constexpr int kDescriptionMaxSide = 65500;
inline constexpr double kDescriptionMaxValue = 1e7;
inline constexpr double kDescriptionMaxScale = 65536;
inline constexpr double kDescriptionRotationTolerance = 1e-3;

// Replaces names, sizes and cameras by the records read; a name is the
// whole name line, so names with blanks survive. Per-image working copies
// are emptied and panoramaImages lists the cameras with a non-zero focal
// length. Every record must be complete and within the limits above, and
// at least one must be there; otherwise throws DescriptionError naming
// fileName and leaves images as they were.
void readDescription(std::istream& in, ImageSet& images, const std::string& fileName = "the description");

}  // namespace sw
