// The two simple block blenders: no blending (the last image that reaches a
// pixel wins) and linear blending (tent-weighted average), both with
// nearest-neighbour sampling and no block margin.
#pragma once

#include <vector>

#include "image/image.h"
#include "render/block_context.h"
#include "render/footprint.h"

namespace sw {

void blendNone(Image& block, BlockContext& context, std::vector<ImageFootprint>& blockFootprints,
               int blockRows, int blockCols);
void blendLinear(Image& block, BlockContext& context, std::vector<ImageFootprint>& blockFootprints,
                 int blockRows, int blockCols);

}  // namespace sw
