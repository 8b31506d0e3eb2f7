// Starting values for bundle adjustment taken from the correspondences of
// one image pair: the rotation between the two cameras and a focal length
// that both share. Adjustment only refines; started far away (a focal
// length from the image size alone, a new camera at its partner's rotation
// 35 degrees off) it can settle in a wrong minimum, the more so with wide
// lenses and portrait photographs.
//
// Points are centred feature-image positions (row, column), as the
// MatchTable holds them during registration.
#pragma once

#include "features/match_table.h"
#include "numerics/matrix.h"

namespace sw {

// The rotation Q (3 x 3) that best turns the viewing directions of the
// first m points of pointsI (camera with focal length fi) onto those of
// pointsJ (focal length fj): R_j = Q R_i for cameras related as in bundle
// adjustment. Least squares over unit directions, computed in double
// precision. The identity when m is 0 or the points do not determine a
// rotation.
Matrix rotationFromCorrespondences(const ImageMatch& match, int m, float fi, float fj);

// RMS distance, in pixels, between the points of pointsJ and the points of
// pointsI carried over by rotationFromCorrespondences with focal length f
// for both cameras; infinity when m is 0.
double sharedFocalError(const ImageMatch& match, int m, double f);

// The focal length shared by both cameras of the pair that makes
// sharedFocalError smallest, searched from start / 4 to start x 4 on a
// logarithmic grid and refined by golden section. Returns start itself
// when the pair does not tell focal lengths apart: when the best error is
// not at least 5% below the error at start, or none is finite.
float focalFromCorrespondences(const ImageMatch& match, int m, float start);

}  // namespace sw
