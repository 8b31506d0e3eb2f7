// The command-line parser: the bytes split on NUL into arguments. Anything
// but a result or a UsageError is a fault.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (!current.empty()) args.push_back(current);
  try {
    const sw::CommandLine line = sw::parseCommandLine(args);
    (void)sw::usageText(line.options);
  } catch (const sw::UsageError&) {
  }
  return 0;
}
