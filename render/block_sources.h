// The loop over the source images of one block, shared by every blender.
#pragma once

#include <functional>
#include <vector>

#include "image/image.h"
#include "numerics/matrix.h"
#include "render/block_context.h"
#include "render/footprint.h"

namespace sw {

// Visits the images of the panorama in list order, one progress step each.
// Every image whose block footprint is active is prepared (reduced to the
// needed resolution, gain-corrected when gain compensation is on), logged
// as logIndent followed by "Image k", and each of its active pieces is
// handed to visit with the source (and its projection) and the image's
// panorama position. Images that miss the block are not read.
void forEachBlockSource(BlockContext& context, std::vector<ImageFootprint>& blockFootprints, const char* logIndent,
                        const std::function<void(const PreparedSource& source, FootprintPiece& piece, int position)>& visit);

}  // namespace sw
