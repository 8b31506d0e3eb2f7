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

// Working images of the blending of one block. A render keeps one for all
// its blocks: a fresh block-sized image costs a page fault per 4 KiB, more
// than the pass that clears a kept one. Each image is no larger than what
// the block's memory charge counts for it.
struct BlendWorkspace {
  Image maxWeight;  // the largest weights, then the weight sums of a band
  Image covered;
  Image bandSum;
  Image work;
};

// Fills block with blockRows x blockCols x 3 samples from the block
// footprints (one per panorama position, clipped to the block with its
// margin); fills the pieces' colour, weight, mask and spans on the way.
// Working images come from workspace when given.
void blendMultiBand(Image& block, BlockContext& context, std::vector<ImageFootprint>& blockFootprints,
                    int blockRows, int blockCols, BlendWorkspace* workspace = nullptr);

}  // namespace sw
