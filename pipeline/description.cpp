/*
 * Writes an image set's names, sizes and cameras as text records and reads such records back. The
 * writer marks a photograph outside the panorama by focal length 0, and the reader rebuilds the
 * panorama list from that mark. Reading first collects the lines, then RecordReader moves one
 * cursor through them, so its methods must be called in record order: name, width, height, pixel
 * transform, rotation, focal length. Results gather in local vectors and replace the image set's
 * data only once the whole text has passed.
 */
#include "pipeline/description.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace sw {

namespace {

// A camera field that was never set still takes its three lines, so that
// every record keeps its shape and the file stays readable.
const Matrix& orZero(const Matrix& m, const Matrix& zero) {
  // Returns a reference to one of its arguments, so both must outlive the use of the result.
  return m.rows() == 3 && m.cols() == 3 ? m : zero;
}

void writeSizeLine(std::ostream& out, const ImageSize& size) {
  // Width comes first in the file, which is also the order readDescription asks for.
  out << size.cols << " " << size.rows << std::endl;
}

bool isBlank(const std::string& line) {
  return line.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

// Reads the records of a description line by line, so that every complaint
// names the line and the text found there.
class RecordReader {
 public:
  RecordReader(const std::vector<std::string>& lines, const std::string& fileName)
      : lines_(lines), fileName_(fileName) {}

  // The next non-blank line as a name; false at the end of the file. Text
  // left on the line of the previous record's last number is an error.
  bool nextName(std::string& name) {
    // A column other than 0 means the cursor still stands on the line of the previous record's
    // focal length; only blanks may follow there.
    if (column_ != 0) {
      const std::string rest = restOfLine();
      if (!isBlank(rest)) fail(line_, "unexpected text \"" + trimmed(rest) + "\" after the focal length");
      ++line_;
      column_ = 0;
    }
    while (line_ < lines_.size() && isBlank(lines_[line_])) ++line_;
    if (line_ >= lines_.size()) return false;
    // The name is the line as it stands, leading and trailing blanks included. The numbers are
    // looked for from the following line on.
    name = lines_[line_];
    nameLine_ = line_;
    ++line_;
    return true;
  }

  // Line number (from 1) of the next number's line.
  int nextLine() {
    skipSpace();
    // At the end of the text this gives the last line. It relies on nextName having returned true
    // before: with no lines at all, size() - 1 would wrap around.
    return static_cast<int>(std::min(line_, lines_.size() - 1)) + 1;
  }

  // Parses the side as a double first, so "640.0" is taken as 640 while "640.5" is refused. The
  // range is checked before the cast, which would be undefined for a value no int can hold.
  int side(const std::string& name, const char* what) {
    size_t at = 0;
    const std::string token = next(name, what, at);
    const double value = number(token, what, at);
    if (value != std::floor(value)) fail(at, std::string(what) + " \"" + token + "\" is not a whole number");
    if (value < 1 || value > kDescriptionMaxSide)
      fail(at, std::string(what) + " \"" + token + "\" is outside 1.." + std::to_string(kDescriptionMaxSide));
    return static_cast<int>(value);
  }

  // Takes nine numbers row by row, however they are spread over lines, since next crosses line
  // ends. Element 5, for example, goes to row 1, column 2.
  Matrix matrix(const std::string& name, const char* what) {
    Matrix m(3, 3);
    for (int e = 0; e < 9; ++e) {
      size_t at = 0;
      const std::string token = next(name, what, at);
      const double value = number(token, what, at);
      // Checked on the double, before narrowing to float.
      if (std::fabs(value) > kDescriptionMaxValue)
        fail(at, std::string(what) + " element \"" + token + "\" is larger than 1e7 in magnitude");
      m.at(e / 3, e % 3) = static_cast<float>(value);
    }
    return m;
  }

  // Zero passes, as it marks a photograph outside the panorama.
  float focal(const std::string& name) {
    size_t at = 0;
    const std::string token = next(name, "focal length", at);
    const double value = number(token, "focal length", at);
    if (value < 0) fail(at, "focal length \"" + token + "\" is negative");
    if (value > kDescriptionMaxValue) fail(at, "focal length \"" + token + "\" is larger than 1e7");
    return static_cast<float>(value);
  }

  // The renderer reads a placed photograph's pixel transform as a scale and
  // a shift; any other shape would be rendered wrongly.
  void checkPixelTransform(const std::string& name, const Matrix& t, int firstLine) {
    const float s = t.at(0, 0);
    // Exact comparison works here: 0 and 1 are read without rounding, and the same text for both
    // scales parses to the same value.
    const bool shape = t.at(0, 1) == 0 && t.at(1, 0) == 0 && t.at(2, 0) == 0 && t.at(2, 1) == 0 &&
                       t.at(2, 2) == 1 && t.at(1, 1) == s;
    if (!shape || !(s > 0) || s > kDescriptionMaxScale) {
      std::ostringstream text;
      text << "the pixel transform of \"" << name << "\" is not [[s, 0, a], [0, s, b], [0, 0, 1]] with 0 < s <= "
           << kDescriptionMaxScale << ": its first row is \"" << t.at(0, 0) << " " << t.at(0, 1) << " "
           << t.at(0, 2) << "\"";
      fail(static_cast<size_t>(firstLine - 1), text.str());
    }
  }

  void checkRotation(const std::string& name, const Matrix& r, int firstLine) {
    double worst = 0;
    double m[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m[i][j] = r.at(i, j);
    // Finds the largest deviation of an element of R R^T from the identity. A row that is too long
    // by a factor of 1.001 has a dot product with itself of 1.002001, which is off by about 0.002
    // and refused.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double dot = 0;
        for (int k = 0; k < 3; ++k) dot += m[i][k] * m[j][k];
        worst = std::max(worst, std::fabs(dot - (i == j ? 1.0 : 0.0)));
      }
    // R R^T alone can't tell a rotation from a mirroring: diag(1, 1, -1) passes that test exactly
    // but has determinant -1.
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (worst <= kDescriptionRotationTolerance && det > 0) return;
    std::ostringstream text;
    text << "the rotation of \"" << name << "\" is not a rotation: ";
    if (worst > kDescriptionRotationTolerance) {
      text << "R R^T differs from the identity by " << worst << ", more than " << kDescriptionRotationTolerance;
    } else {
      text << "its determinant is " << det;
    }
    text << " (first row \"" << r.at(0, 0) << " " << r.at(0, 1) << " " << r.at(0, 2) << "\")";
    fail(static_cast<size_t>(firstLine - 1), text.str());
  }

 private:
  // Takes a line index from 0 and prints it from 1. The check methods get their line already
  // counted from 1 and therefore pass firstLine - 1.
  [[noreturn]] void fail(size_t line, const std::string& what) const {
    throw DescriptionError(fileName_ + ", line " + std::to_string(line + 1) + ": " + what);
  }

  std::string restOfLine() const {
    return line_ < lines_.size() ? lines_[line_].substr(std::min(column_, lines_[line_].size())) : std::string();
  }

  static std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\f\v");
    const size_t last = text.find_last_not_of(" \t\f\v");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  }

  // A carriage return isn't listed: those at line ends are gone before the reader starts, and one
  // inside a line becomes part of a token, which then fails as a number.
  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

  // Moves to the start of the next token, across line ends.
  void skipSpace() {
    // Ends either on the first character of a token or with line_ equal to lines_.size(), which is
    // how next recognizes a text that ends early.
    while (line_ < lines_.size()) {
      const std::string& text = lines_[line_];
      while (column_ < text.size() && isSpace(text[column_])) ++column_;
      if (column_ < text.size()) return;
      ++line_;
      column_ = 0;
    }
  }

  // Cuts out the next token and leaves the cursor right behind it. The token's own line index goes
  // to at, because the caller finds faults in the value only later and must still name that line.
  std::string next(const std::string& name, const char* what, size_t& at) {
    skipSpace();
    if (line_ >= lines_.size()) {
      const size_t last = lines_.empty() ? 0 : lines_.size() - 1;
      fail(std::max(last, nameLine_),
           "the record of \"" + name + "\" ends early: its " + what + " is missing");
    }
    const std::string& text = lines_[line_];
    size_t end = column_;
    while (end < text.size() && !isSpace(text[end])) ++end;
    at = line_;
    std::string token = text.substr(column_, end - column_);
    column_ = end;
    return token;
  }

  // The token as a finite number, in the C locale whatever the program's.
  double number(const std::string& token, const char* what, size_t at) const {
    const char* first = token.data();
    const char* last = token.data() + token.size();
    // std::from_chars accepts a leading minus but no plus, so the plus is stepped over here.
    if (first != last && *first == '+') ++first;
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // Demanding that the parse reaches the token's end refuses "12px", which would otherwise count
    // as 12.
    const bool whole = error == std::errc() && end == last;
    if (!whole) {
      // Out of range ("1e400") or not a number at all.
      if (error == std::errc::result_out_of_range && end == last)
        fail(at, std::string(what) + " \"" + token + "\" is not a finite number");
      fail(at, std::string(what) + " \"" + token + "\" is not a number");
    }
    // std::from_chars also accepts the texts "inf" and "nan", so a successful parse doesn't yet
    // mean a finite value.
    if (!std::isfinite(value)) fail(at, std::string(what) + " \"" + token + "\" is not a finite number");
    return value;
  }

  // Both are references: the lines and the file name must outlive the reader.
  const std::vector<std::string>& lines_;
  const std::string& fileName_;
  // Cursor, counted from 0: line_ equal to lines_.size() is the end of the text, and column_ 0 is
  // the start of a line.
  size_t line_ = 0;
  size_t column_ = 0;
  size_t nameLine_ = 0;
};

}  // namespace

std::ostream& writeDescription(std::ostream& out, const ImageSet& images, bool projectionMatrices) {
  const int n = static_cast<int>(images.imageNames.size());
  // Flags by image index, so that membership is one lookup per record; indices outside the names
  // are ignored.
  std::vector<bool> inPanorama(n, false);
  for (int i : images.panoramaImages)
    if (i >= 0 && i < n) inPanorama[i] = true;

  const Matrix zero(3, 3);
  const Camera none;
  for (int i = 0; i < n; ++i) {
    // The camera and size lists may be shorter than the name list. A missing entry is replaced by
    // a default one, so each name still gets its record.
    const Camera& camera = i < static_cast<int>(images.cameras.size()) ? images.cameras[i] : none;
    const ImageSize size = i < static_cast<int>(images.imageSizes.size()) ? images.imageSizes[i] : ImageSize{};
    // A listed photograph whose rotation isn't 3x3 is written like one outside the panorama.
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
      // This empty line appears only in panorama records. Reading isn't affected, as skipSpace
      // passes over blank lines between numbers.
      out << std::endl;
      out << orZero(camera.pixelTransform, zero) << std::endl;
      out << camera.R << std::endl;
      out << camera.f << std::endl << std::endl;
    } else {
      out << orZero(camera.pixelTransform, zero) << std::endl;
      out << zero << std::endl;
      // The focal length 0 makes readDescription leave this photograph out of the panorama.
      out << 0 << std::endl << std::endl;
    }
  }
  return out;
}

void readDescription(std::istream& in, ImageSet& images, const std::string& fileName) {
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // Every carriage return at a line's end is line ending, also a doubled
    // one: a name keeps none, so that it reads back as it was written.
    while (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  RecordReader reader(lines, fileName);

  std::vector<std::string> names;
  std::vector<ImageSize> sizes;
  std::vector<Camera> cameras;
  std::string name;
  while (reader.nextName(name)) {
    Camera camera;
    const int cols = reader.side(name, "width");
    const int rows = reader.side(name, "height");
    // Asked for before the matrix is read, because afterwards the cursor has moved past its first
    // line.
    const int transformLine = reader.nextLine();
    camera.pixelTransform = reader.matrix(name, "pixel transform");
    const int rotationLine = reader.nextLine();
    camera.R = reader.matrix(name, "rotation");
    camera.f = reader.focal(name);
    // Only placed photographs are checked: the zero matrices written for the others would fail
    // both tests.
    if (camera.f != 0.0f) {
      reader.checkPixelTransform(name, camera.pixelTransform, transformLine);
      reader.checkRotation(name, camera.R, rotationLine);
    }
    names.push_back(name);
    // The file carries no channel count; photographs are read as colour.
    sizes.push_back(ImageSize{rows, cols, 3});
    cameras.push_back(std::move(camera));
  }
  if (names.empty()) throw DescriptionError(fileName + " holds no photographs");

  // images isn't touched before this point, so a DescriptionError thrown above leaves it as it
  // was.
  images.clearImageData();
  images.imageNames = std::move(names);
  images.imageSizes = std::move(sizes);
  images.cameras = std::move(cameras);
  const size_t n = images.imageNames.size();
  // The per-image lists get one empty or zero entry per name, so one index fits them all.
  images.featureImages.assign(n, Image());
  images.gainImages.assign(n, Image());
  images.featureLevels.assign(n, 0);
  images.gainLevels.assign(n, 0);
  for (size_t i = 0; i < n; ++i)
    if (images.cameras[i].f != 0.0f) images.panoramaImages.push_back(static_cast<int>(i));
}

}  // namespace sw
