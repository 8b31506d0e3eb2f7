// seamwright-synth: renders synthetic photographs with known cameras from a
// sphere map, for testing the stitcher against the truth.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tools/synth_command.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  sw::SynthOptions options;
  try {
    options = sw::parseSynthArguments(args);
  } catch (const std::exception& e) {
    std::cerr << "seamwright-synth: " << e.what() << "\n" << sw::synthUsage();
    return 2;
  }
  if (options.helpRequested) {
    std::cout << sw::synthUsage();
    return 0;
  }
  try {
    sw::runSynthesis(options, std::cout);
  } catch (const std::exception& e) {
    std::cerr << "seamwright-synth: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
