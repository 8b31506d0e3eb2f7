// What registration, orientation and rendering know about the current set
// of photographs: the photographs' own data (features/photographs.h) and one
// camera per photograph. The Stitcher owns one of these; stages receive it
// instead of the Stitcher.
//
// The photographs' part lives in features/ so that the feature stage fills
// it directly; the cameras live here, beside the camera model, so that
// registration and orientation (camera/) and rendering (render/, above)
// share one record without camera/ knowing the renderer.
#pragma once

#include <vector>

#include "camera/camera.h"
#include "features/photographs.h"

namespace sw {

struct ImageSet : Photographs {
  // One camera per image; images outside the panorama have focal length 0.
  std::vector<Camera> cameras;
  // Image indices of the stitched panorama, ascending.
  std::vector<int> panoramaImages;

  // Forgets everything derived from the photographs (cameras, sizes, working
  // copies, the panorama list); names and prefix stay.
  void clearImageData() {
    cameras.clear();
    panoramaImages.clear();
    clearPhotoData();
  }
};

}  // namespace sw
