// seamwright-accuracy: compares a stitched description file with the true
// cameras that seamwright-synth wrote, one line of figures for a table.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "tools/camera_accuracy.h"

int main(int argc, char** argv) {
  // A lone --help has the wrong argument count as well, so it shares the usage branch below and
  // differs only in its exit status, 0 instead of 2.
  const bool help = argc == 2 && std::string(argv[1]) == "--help";
  if (argc != 3) {
    std::cerr << "usage: seamwright-accuracy TRUTH.txt ESTIMATE.txt\n"
                 "Prints: registered/true images, median and largest relative rotation error (degrees),\n"
                 "median and largest focal error (percent), median vertical error (degrees).\n";
    return help ? 0 : 2;
  }
  try {
    // Both files are read inside the try block, so a failure in either ends with a message and
    // status 1, before any figures reach standard output.
    const sw::CameraAccuracy a = sw::compareCameras(sw::readCameras(argv[1]), sw::readCameras(argv[2]));
    std::printf("%d/%d %.4f %.4f %.3f %.3f %.4f\n", a.registeredImages, a.trueImages, a.medianRotationError,
                a.largestRotationError, a.medianFocalError, a.largestFocalError, a.verticalError);
  } catch (const std::exception& e) {
    std::cerr << "seamwright-accuracy: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
