#include "camera/orientation.h"

#include <algorithm>
#include <cmath>

#include "numerics/constants.h"

namespace sw {

namespace {

// Turning the world: every panorama camera sees the world through m first.
void turnWorld(std::vector<Camera>& cameras, const std::vector<int>& panorama, const Matrix& m) {
  for (int i : panorama) cameras[i].R = multiply(cameras[i].R, m);
}

// Turning the cameras: each camera frame is turned by m in its own frame.
void turnCameras(std::vector<Camera>& cameras, const std::vector<int>& panorama, const Matrix& m) {
  for (int i : panorama) cameras[i].R = multiply(m, cameras[i].R);
}

int referenceCamera(const std::vector<int>& panorama) {
  return *std::min_element(panorama.begin(), panorama.end());
}

// Largest angle (radians) between row `row` of any two panorama cameras,
// computed in double precision from the cross and dot products so that
// small angles keep their size.
double largestSpread(const std::vector<Camera>& cameras, const std::vector<int>& panorama, int row) {
  double largest = 0.0;
  for (size_t a = 0; a < panorama.size(); ++a)
    for (size_t b = a + 1; b < panorama.size(); ++b) {
      const Matrix& p = cameras[panorama[a]].R;
      const Matrix& q = cameras[panorama[b]].R;
      const double x[3] = {p.at(row, 0), p.at(row, 1), p.at(row, 2)};
      const double y[3] = {q.at(row, 0), q.at(row, 1), q.at(row, 2)};
      const double c0 = x[1] * y[2] - x[2] * y[1], c1 = x[2] * y[0] - x[0] * y[2], c2 = x[0] * y[1] - x[1] * y[0];
      const double angle = std::atan2(std::sqrt(c0 * c0 + c1 * c1 + c2 * c2), x[0] * y[0] + x[1] * y[1] + x[2] * y[2]);
      largest = std::max(largest, angle);
    }
  return largest;
}

// The unit vector most nearly perpendicular to every camera's column
// direction: the eigenvector of the smallest eigenvalue of their scatter,
// by Jacobi rotations in double precision. Solving the constrained least
// squares in single precision squares the scatter's condition number and,
// for a pan of a few degrees, leaves the vertical degrees off.
Matrix mostPerpendicularDirection(const std::vector<Camera>& cameras, const std::vector<int>& panorama) {
  double a[3][3] = {};
  for (int i : panorama)
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) a[r][c] += static_cast<double>(cameras[i].R.at(1, r)) * cameras[i].R.at(1, c);
  double e[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int sweep = 0; sweep < 50; ++sweep) {
    const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
    if (!(off > 1e-300)) break;
    for (int p = 0; p < 2; ++p)
      for (int q = p + 1; q < 3; ++q) {
        if (a[p][q] == 0.0) continue;
        const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < 3; ++k) {
          const double kp = a[k][p], kq = a[k][q];
          a[k][p] = c * kp - s * kq;
          a[k][q] = s * kp + c * kq;
        }
        for (int k = 0; k < 3; ++k) {
          const double pk = a[p][k], qk = a[q][k];
          a[p][k] = c * pk - s * qk;
          a[q][k] = s * pk + c * qk;
        }
        for (int k = 0; k < 3; ++k) {
          const double kp = e[k][p], kq = e[k][q];
          e[k][p] = c * kp - s * kq;
          e[k][q] = s * kp + c * kq;
        }
      }
  }
  int smallest = 0;
  for (int k = 1; k < 3; ++k)
    if (a[k][k] < a[smallest][smallest]) smallest = k;
  return Matrix::column({static_cast<float>(e[0][smallest]), static_cast<float>(e[1][smallest]),
                         static_cast<float>(e[2][smallest])});
}

// True when the column directions say nothing about the vertical. Turning
// a camera about the vertical (a pan) swings its column direction as far
// as its view; turning it up or down (photographs stacked in a column)
// leaves the column direction alone, and only the roll of a hand-held
// camera moves it a little, in a direction unrelated to the vertical. So
// the columns are evidence of the vertical when they spread by at least
// half as much as the views do, however narrow the pan; otherwise, or
// when they do not spread at all, they are not.
bool columnsMissTheVertical(const std::vector<Camera>& cameras, const std::vector<int>& panorama) {
  const double columns = largestSpread(cameras, panorama, 1);
  const double views = largestSpread(cameras, panorama, 2);
  constexpr double kNoSpread = 1e-4;  // radians, about 0.006 degrees
  return !(columns > kNoSpread) || columns < 0.5 * views;
}

}  // namespace

Matrix imageRotationMatrix(ImageRotation imageRotation) {
  switch (imageRotation) {
    case ImageRotation::Clockwise:
      return rotationZ(-kHalfPi);
    case ImageRotation::Anticlockwise:
      return rotationZ(kHalfPi);
    case ImageRotation::UpsideDown:
      return rotationZ(kPi);
    case ImageRotation::None:
      break;
  }
  return Matrix::identity(3);
}

void levelCameras(std::vector<Camera>& cameras, const std::vector<int>& panorama, ImageRotation imageRotation) {
  if (panorama.empty()) return;
  const int a = referenceCamera(panorama);
  const Matrix m = multiply(transpose(cameras[a].R), imageRotationMatrix(imageRotation));
  turnWorld(cameras, panorama, m);
}

void straighten(std::vector<Camera>& cameras, const std::vector<int>& panorama, ImageRotation imageRotation) {
  if (panorama.empty()) return;
  const ImageRotation q = imageRotation;
  const bool turned =
      q == ImageRotation::Clockwise || q == ImageRotation::Anticlockwise || q == ImageRotation::UpsideDown;
  // Undo the turn of the photographs so that the rows of every camera run
  // along the scene's vertical while the vertical is estimated.
  if (turned) {
    const float undo = q == ImageRotation::Clockwise ? kHalfPi : (q == ImageRotation::Anticlockwise ? -kHalfPi : -kPi);
    turnCameras(cameras, panorama, rotationZ(undo));
  }

  // The column directions of level photographs all lie in the horizontal
  // plane: the vertical is the direction most nearly perpendicular to them.
  Matrix u = mostPerpendicularDirection(cameras, panorama);
  // Photographs that all share one column direction (a single column of
  // them, one above the other) leave the vertical free within a plane: the
  // scatter has rank 1, up to the roll of a hand-held camera, and the
  // least-squares candidates are decided by rounding and roll or are not
  // finite at all. The reference camera's own rows are then the best
  // evidence of which way is down.
  if (columnsMissTheVertical(cameras, panorama) ||
      !(std::isfinite(u.at(0)) && std::isfinite(u.at(1)) && std::isfinite(u.at(2))))
    u = transpose(cameras[referenceCamera(panorama)].R.row(0));

  // The vertical points the way most cameras' rows advance (downwards).
  int agreeing = 0;
  for (int i : panorama)
    if (dot(u, transpose(cameras[i].R.row(0))) > 0.0f) ++agreeing;
  if (!(static_cast<float>(agreeing) > static_cast<float>(panorama.size()) * 0.5f)) u = negate(u);

  Matrix t = Matrix::column({1.0f, 0.0f, 0.0f});
  if (turned) {
    const float redo = q == ImageRotation::Clockwise ? -kHalfPi : (q == ImageRotation::Anticlockwise ? kHalfPi : kPi);
    const Matrix z = rotationZ(redo);
    t = multiply(z, t);
    turnCameras(cameras, panorama, z);
  }

  const Matrix e = rotationBetween(u, t);
  turnWorld(cameras, panorama, multiply(transpose(e), imageRotationMatrix(q)));

  // Turn about the vertical so that the reference camera looks along world
  // axis 2. A camera looking straight up or down has no heading: keep it.
  const int a = referenceCamera(panorama);
  Matrix z = transpose(cameras[a].R.row(2));
  z.at(0) = 0.0f;
  const float length = norm(z);
  if (!(length > 0.0f)) return;
  z = divide(z, length);
  const Matrix f = rotationBetween(z, Matrix::column({0.0f, 0.0f, 1.0f}));
  turnWorld(cameras, panorama, transpose(f));
}

void orientCameras(std::vector<Camera>& cameras, const std::vector<int>& panorama,
                   const OrientationSettings& settings) {
  if (settings.autoStraighten)
    straighten(cameras, panorama, settings.imageRotation);
  else
    levelCameras(cameras, panorama, settings.imageRotation);
  // Written as "not equal to 0" so that an angle that is not a number is
  // applied too (and shows up in the result) instead of being dropped.
  if (settings.theta != 0.0f) turnWorld(cameras, panorama, rotationX(settings.theta));
  if (settings.phi != 0.0f) turnWorld(cameras, panorama, rotationY(settings.phi));
  if (settings.psi != 0.0f) turnWorld(cameras, panorama, rotationZ(settings.psi));
}

}  // namespace sw
