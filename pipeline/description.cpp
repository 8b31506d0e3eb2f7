#include "pipeline/description.h"

#include <string>
#include <vector>

namespace sw {

namespace {

// A camera field that was never set still takes its three lines, so that
// every record keeps its shape and the file stays readable.
const Matrix& orZero(const Matrix& m, const Matrix& zero) {
  return m.rows() == 3 && m.cols() == 3 ? m : zero;
}

void writeSizeLine(std::ostream& out, const ImageSize& size) {
  out << size.cols << " " << size.rows << std::endl;
}

bool isBlank(const std::string& line) {
  return line.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

// The next non-empty line, without a trailing carriage return left by a
// file that was edited on another system. False at the end of the stream.
bool readNameLine(std::istream& in, std::string& name) {
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (isBlank(line)) continue;
    name = line;
    return true;
  }
  return false;
}

}  // namespace

std::ostream& writeDescription(std::ostream& out, const ImageSet& images, bool projectionMatrices) {
  const int n = static_cast<int>(images.imageNames.size());
  std::vector<bool> inPanorama(n, false);
  for (int i : images.panoramaImages)
    if (i >= 0 && i < n) inPanorama[i] = true;

  const Matrix zero(3, 3);
  const Camera none;
  for (int i = 0; i < n; ++i) {
    const Camera& camera = i < static_cast<int>(images.cameras.size()) ? images.cameras[i] : none;
    const ImageSize size = i < static_cast<int>(images.imageSizes.size()) ? images.imageSizes[i] : ImageSize{};
    const bool panorama = inPanorama[i] && camera.R.rows() == 3 && camera.R.cols() == 3;
    out << images.imageNames[i] << std::endl;
    writeSizeLine(out, size);
    if (projectionMatrices) {
      if (panorama)
        out << multiply(multiply(orZero(camera.pixelTransform, zero), focalMatrix(camera.f)), camera.R);
      else
        out << zero;
      out << std::endl;
      continue;
    }
    if (panorama) {
      out << std::endl;
      out << orZero(camera.pixelTransform, zero) << std::endl;
      out << camera.R << std::endl;
      out << camera.f << std::endl << std::endl;
    } else {
      out << orZero(camera.pixelTransform, zero) << std::endl;
      out << zero << std::endl;
      out << 0 << std::endl << std::endl;
    }
  }
  return out;
}

void readDescription(std::istream& in, ImageSet& images) {
  images.imageNames.clear();
  images.clearImageData();

  std::string name;
  while (readNameLine(in, name)) {
    int cols = 0;
    int rows = 0;
    Camera camera;
    camera.pixelTransform.resize(3, 3);
    camera.R.resize(3, 3);
    in >> cols >> rows >> camera.pixelTransform >> camera.R >> camera.f;
    // An incomplete record is dropped and ends the file: what follows it
    // cannot be told apart from the rest of the broken record.
    if (!in) break;
    images.imageNames.push_back(name);
    // The file carries no channel count; photographs are read as colour.
    images.imageSizes.push_back(ImageSize{rows, cols, 3});
    images.cameras.push_back(std::move(camera));
  }

  const size_t n = images.imageNames.size();
  images.featureImages.assign(n, Image());
  images.gainImages.assign(n, Image());
  images.featureLevels.assign(n, 0);
  images.gainLevels.assign(n, 0);
  for (size_t i = 0; i < n; ++i)
    if (images.cameras[i].f != 0.0f) images.panoramaImages.push_back(static_cast<int>(i));
}

}  // namespace sw
