// The photographs of one stitch: their names and what the feature stage
// learns and keeps of each. The feature stage fills it; camera registration
// and rendering read it through ImageSet (camera/image_set.h), which adds
// the cameras. It sits here, below matching and the camera model, so that
// the feature stage can fill it directly.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "image/image.h"

namespace sw {

struct Photographs {
  // Put in front of every image name when a file is opened.
  std::string imagePathPrefix;
  std::vector<std::string> imageNames;
  // Full-resolution size of every photograph.
  std::vector<ImageSize> imageSizes;
  // Reduced working copies kept by the feature stage; an entry may be empty.
  std::vector<Image> featureImages;
  // A kept copy whose samples are all whole numbers (a photograph decoded
  // at its own size) is kept here as bytes instead, a quarter of the
  // memory, and its featureImages entry is empty.
  std::vector<ByteImage> featureBytes;
  // Photographs reduced for their features kept as decoded as well, as
  // bytes (upright; one channel for a greyscale file): a render that needs
  // one at its own scale reads it here instead of decoding its file again.
  // An entry may be empty.
  std::vector<ByteImage> photographBytes;
  // Halvings between each photograph and its feature image.
  std::vector<int> featureLevels;
  // Small copies for gain compensation, made on first need when empty.
  std::vector<Image> gainImages;
  std::vector<int> gainLevels;
  // What every photograph's EXIF data says (orientation, focal length), for
  // registration; empty after a description file was read.
  std::vector<PhotoMetadata> photoMetadata;
  // How the photographs were read when the sizes (and the cameras made from
  // them) were found; every later read must match.
  ExifOrientation exifOrientation = ExifOrientation::Apply;

  std::string imagePath(int k) const { return imagePathPrefix + imageNames[k]; }

  // The size of photograph k's kept feature image, floats or bytes; rows
  // and columns 0 when none is kept.
  ImageSize keptFeatureSize(int k) const {
    const size_t i = static_cast<size_t>(k);
    if (k < 0) return {};
    if (i < featureImages.size() && !featureImages[i].empty()) return featureImages[i].size();
    if (i < featureBytes.size() && !featureBytes[i].empty())
      return {featureBytes[i].rows, featureBytes[i].cols, featureBytes[i].channels};
    return {};
  }
  // Photograph k's kept feature image as floats: the kept floats
  // themselves, or the kept bytes unpacked into scratch; null when none is
  // kept.
  const Image* keptFeatureFloats(int k, Image& scratch) const {
    const size_t i = static_cast<size_t>(k);
    if (k < 0) return nullptr;
    if (i < featureImages.size() && !featureImages[i].empty()) return &featureImages[i];
    if (i < featureBytes.size() && !featureBytes[i].empty()) {
      unpackBytes(featureBytes[i], scratch);
      return &scratch;
    }
    return nullptr;
  }

  // Photograph k's kept feature image when it is kept as bytes; null
  // otherwise.
  const ByteImage* keptFeatureBytes(int k) const {
    const size_t i = static_cast<size_t>(k);
    if (k < 0 || i >= featureBytes.size() || featureBytes[i].empty()) return nullptr;
    return &featureBytes[i];
  }

  // Photograph k as decoded when it is kept so; null otherwise.
  const ByteImage* keptPhotograph(int k) const {
    const size_t i = static_cast<size_t>(k);
    if (k < 0 || i >= photographBytes.size() || photographBytes[i].empty()) return nullptr;
    return &photographBytes[i];
  }
  // The bytes of the photographs kept as decoded.
  int64_t keptPhotographBytes() const {
    int64_t bytes = 0;
    for (const ByteImage& photograph : photographBytes) bytes += static_cast<int64_t>(photograph.data.size());
    return bytes;
  }

  // The photographs prefix + names[k], nothing read yet.
  static Photographs named(std::string prefix, std::vector<std::string> names) {
    Photographs photos;
    photos.imagePathPrefix = std::move(prefix);
    photos.imageNames = std::move(names);
    return photos;
  }

  // Forgets everything derived from the photographs; names and prefix stay.
  void clearPhotoData() {
    imageSizes.clear();
    featureImages.clear();
    featureBytes.clear();
    photographBytes.clear();
    featureLevels.clear();
    gainImages.clear();
    gainLevels.clear();
    photoMetadata.clear();
  }
};

}  // namespace sw
