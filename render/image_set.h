// What the rendering stages know about the current set of photographs. The
// Stitcher owns one of these; stages receive it instead of the Stitcher.
#pragma once

#include <string>
#include <vector>

#include "camera/camera.h"
#include "image/image.h"

namespace sw {

struct ImageSet {
  // One camera per image; images outside the panorama have focal length 0.
  std::vector<Camera> cameras;
  // Put in front of every image name when a file is opened.
  std::string imagePathPrefix;
  std::vector<std::string> imageNames;
  // Full-resolution size of every photograph.
  std::vector<ImageSize> imageSizes;
  // Reduced working copies kept by the feature stage; an entry may be empty.
  std::vector<Image> featureImages;
  // Halvings between each photograph and its feature image.
  std::vector<int> featureLevels;
  // Small copies for gain compensation, made on first need when empty.
  std::vector<Image> gainImages;
  std::vector<int> gainLevels;
  // Image indices of the stitched panorama, ascending.
  std::vector<int> panoramaImages;
  // What every photograph's EXIF data says (orientation, focal length), for
  // registration; empty after a description file was read.
  std::vector<PhotoMetadata> photoMetadata;
  // How the photographs were read when the sizes and cameras above were
  // made; every later read must match.
  ExifOrientation exifOrientation = ExifOrientation::Apply;

  std::string imagePath(int k) const { return imagePathPrefix + imageNames[k]; }

  // Forgets everything derived from the photographs (cameras, sizes, working
  // copies, the panorama list); names and prefix stay.
  void clearImageData() {
    cameras.clear();
    imageSizes.clear();
    featureImages.clear();
    featureLevels.clear();
    gainImages.clear();
    gainLevels.clear();
    panoramaImages.clear();
    photoMetadata.clear();
  }
};

}  // namespace sw
