/*
 * Builds every check's message first, then reports one, with the nested option groups listed ahead
 * of the job's own values.
 */
#include "pipeline/stitch_options.h"

#include "numerics/option_check.h"

namespace sw {

std::string StitchOptions::Check() const {
  std::string memory;
  // Unsigned, so 0 is the only value too low; otherwise the empty text counts as passed.
  if (maxMemory == 0) memory = "Memory (GB): 0 must be greater than 0";
  return firstFailure({
      featureOptions.Check(),
      ransacOptions.Check(),
      bundleOptions.Check(),
      renderOptions.Check(),
      memory,
      aboveRule("Feature memory share", siftMemoryShare, 0.0f, 1.0f),
      betweenRule("Threads", threads, 0, 256),
  });
}

}  // namespace sw
