// Synthetic test views: pinhole photographs rendered from a sphere map with
// known cameras, so that the stitcher's estimates can be compared with the
// truth.
//
// The sphere map is an equirectangular image: longitude theta runs along
// the columns from -pi at column 0 to +pi at the last column, latitude phi
// along the rows from +pi/2 at the top row to -pi/2 at the bottom row. The
// world direction of (theta, phi) is (-sin phi, sin theta cos phi,
// cos theta cos phi): x points down, z forward at longitude 0, y towards
// longitude +90 degrees. These are the panorama's own conventions, so a view
// rendered here and stitched back lands where it came from.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "camera/image_set.h"
#include "image/image.h"
#include "numerics/matrix.h"

namespace sw {

// Rotation of a camera (world directions to camera directions) that looks
// at longitude yaw and latitude pitch (degrees; positive pitch looks up),
// turned by roll degrees about its viewing direction. Row 0 of the result
// is the world direction of the view's rows (downwards in the picture),
// row 1 that of its columns (rightwards), row 2 the viewing direction.
// Without roll the rows run along the meridian towards the ground and the
// columns along the parallel towards larger longitude, so yaw = pitch = 0
// gives the identity. A positive roll turns the camera clockwise as seen
// from behind it, so the scene appears turned counter-clockwise in the view.
Matrix rotationFromYawPitchRoll(double yawDegrees, double pitchDegrees, double rollDegrees);

// World direction (3 x 1) of longitude theta and latitude phi (radians).
Matrix sphereDirection(double theta, double phi);

// How densely each view pixel is sampled. Every pixel is averaged over an
// n x n grid of bilinear lookups spread evenly over its area (a box filter).
// n is at least minSamplesPerAxis and grows with the number of sphere-map
// pixels one view pixel covers at that pixel's latitude, up to
// maxSamplesPerAxis, so that no sphere-map detail falls between samples.
struct ViewSampling {
  int minSamplesPerAxis = 3;
  int maxSamplesPerAxis = 16;
};

// One synthetic photograph and its true camera.
struct SyntheticView {
  std::string name;  // file name written into the description file
  int rows = 0;
  int cols = 0;
  float focal = 0;   // pixels of the view
  Matrix R;          // world directions to camera directions
};

// Renders a rows x cols view (3 channels, 0..255 floats). The camera
// direction of view pixel (r, c) is ((r - (rows-1)/2) / f, (c - (cols-1)/2) / f, 1)
// and its world direction R^T times that. Longitude wraps around the seam;
// latitude is clamped at the poles.
Image renderView(const Image& sphere, const Matrix& R, float focal, int rows, int cols,
                 const ViewSampling& sampling = {});

// Bilinear sample of the sphere map at longitude theta and latitude phi
// (radians), channel by channel into out (sphere.channels values).
void sampleSphere(const Image& sphere, double theta, double phi, float* out);

// The transform from centred view coordinates to view pixels:
// [[1, 0, (rows-1)/2], [0, 1, (cols-1)/2], [0, 0, 1]].
Matrix viewPixelTransform(int rows, int cols);

// The views as the image set of a stitched panorama: names, full sizes
// (3 channels), and cameras with R, the focal length and
// viewPixelTransform, every view in the panorama. This is what a stitch of
// the views should find, up to a common rotation.
ImageSet truthImageSet(const std::vector<SyntheticView>& views);

// Writes the views as the description file "pano.txt" of truthImageSet:
// one panorama record per view, readable by readDescription.
std::ostream& writeTruthDescription(std::ostream& out, const std::vector<SyntheticView>& views);

}  // namespace sw
