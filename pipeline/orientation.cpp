#include "pipeline/orientation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "pipeline/stitcher.h"
#include "render/renderer.h"

namespace sw {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;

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

// True when the scatter of unit directions v is practically of rank 1: the
// directions spread by less than about three and a half degrees, as the
// column directions of photographs taken one above the other do (only the
// roll of a hand-held camera separates them), while photographs side by
// side differ by far more. With eigenvalues l1 >= l2 >= l3,
// (trace^2 - |v|^2) / 2 = l1 l2 + l1 l3 + l2 l3, about l1 l2; for two
// directions at angle a it is sin^2 a against a squared trace of 4.
bool scatterIsDegenerate(const Matrix& v) {
  float trace = 0.0f;
  float squares = 0.0f;
  for (int i = 0; i < 3; ++i) trace += v.at(i, i);
  for (int e = 0; e < 9; ++e) squares += v.at(e) * v.at(e);
  const float mixed = (trace * trace - squares) / 2.0f;
  return !(mixed > 1e-3f * trace * trace);
}

}  // namespace

Matrix imageRotationMatrix(int imageRotation) {
  switch (imageRotation) {
    case 1:
      return rotationZ(-kHalfPi);
    case 2:
      return rotationZ(kHalfPi);
    case 3:
      return rotationZ(kPi);
    default:
      return Matrix::identity(3);
  }
}

void levelCameras(std::vector<Camera>& cameras, const std::vector<int>& panorama, int imageRotation) {
  if (panorama.empty()) return;
  const int a = referenceCamera(panorama);
  const Matrix m = multiply(transpose(cameras[a].R), imageRotationMatrix(imageRotation));
  turnWorld(cameras, panorama, m);
}

void straighten(std::vector<Camera>& cameras, const std::vector<int>& panorama, int imageRotation) {
  if (panorama.empty()) return;
  const int q = imageRotation;
  const bool turned = q == 1 || q == 2 || q == 3;
  // Undo the turn of the photographs so that the rows of every camera run
  // along the scene's vertical while the vertical is estimated.
  if (turned) {
    const float undo = q == 1 ? kHalfPi : (q == 2 ? -kHalfPi : -kPi);
    turnCameras(cameras, panorama, rotationZ(undo));
  }

  // The column directions of level photographs all lie in the horizontal
  // plane: the vertical is the direction most nearly perpendicular to them.
  Matrix v(3, 3);
  for (int i : panorama) {
    const Matrix r = cameras[i].R.row(1);
    v = add(v, multiply(transpose(r), r));
  }
  Matrix u = leastResidualDirection(v);
  // Photographs that all share one column direction (a single column of
  // them, one above the other) leave the vertical free within a plane: the
  // scatter has rank 1 and the least-squares candidates are decided by
  // rounding or are not finite at all. The reference camera's own rows are
  // then the best evidence of which way is down.
  if (scatterIsDegenerate(v) || !(std::isfinite(u.at(0)) && std::isfinite(u.at(1)) && std::isfinite(u.at(2))))
    u = transpose(cameras[referenceCamera(panorama)].R.row(0));

  // The vertical points the way most cameras' rows advance (downwards).
  int agreeing = 0;
  for (int i : panorama)
    if (dot(u, transpose(cameras[i].R.row(0))) > 0.0f) ++agreeing;
  if (!(static_cast<float>(agreeing) > static_cast<float>(panorama.size()) * 0.5f)) u = negate(u);

  Matrix t = Matrix::column({1.0f, 0.0f, 0.0f});
  if (turned) {
    const float redo = q == 1 ? -kHalfPi : (q == 2 ? kHalfPi : kPi);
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

void orientCameras(std::vector<Camera>& cameras, const std::vector<int>& panorama, const RenderOptions& options) {
  if (options.autoStraighten)
    straighten(cameras, panorama, options.imageRotation);
  else
    levelCameras(cameras, panorama, options.imageRotation);
  // Written as "not equal to 0" so that an angle that is not a number is
  // applied too (and shows up in the result) instead of being dropped.
  if (options.theta != 0.0f) turnWorld(cameras, panorama, rotationX(options.theta));
  if (options.phi != 0.0f) turnWorld(cameras, panorama, rotationY(options.phi));
  if (options.psi != 0.0f) turnWorld(cameras, panorama, rotationZ(options.psi));
}

void Stitcher::orientAndRender(ByteImage& output, std::ostream& log) {
  RenderOptions& renderOptions = options.renderOptions;
  if (renderOptions.renderEnabled == 0) return;
  // The feature stage can report more memory than the whole budget; an
  // unsigned subtraction would then wrap to a huge budget.
  const int64_t budget = static_cast<int64_t>(options.maxMemory) - static_cast<int64_t>(siftImageMemory);
  renderOptions.renderMemoryBudget =
      static_cast<uint32_t>(std::clamp<int64_t>(budget, 0, static_cast<int64_t>(UINT32_MAX)));
  orientCameras(images.cameras, images.panoramaImages, renderOptions);
  if (orientOnly) return;
  Renderer renderer(renderOptions);
  renderer.render(output, images, progress, log);
}

}  // namespace sw
