// Multi-band blending, the default blender: each photograph is warped into
// its own piece images, every block pixel goes to the photograph that
// samples it closest to its centre, and detail is blended over a narrow
// transition while coarse content is blended over a wide one.
#pragma once

#include <vector>

#include "image/image.h"
#include "render/block_context.h"
#include "render/footprint.h"

namespace sw {

// Fills block with blockRows x blockCols x 3 samples from the block
// footprints (one per panorama position, clipped to the block with its
// margin); fills the pieces' colour, weight, mask and spans on the way.
void blendMultiBand(Image& block, BlockContext& context, std::vector<ImageFootprint>& blockFootprints,
                    int blockRows, int blockCols);

}  // namespace sw
