// Panorama recognition: the verified pairs form an undirected graph over the
// images, and every connected component of at least two images is one
// panorama.
#pragma once

#include <ostream>
#include <vector>

namespace sw {

// Connected components of the graph in which images i and j are joined when
// counts[i][j] > 0 or counts[j][i] > 0. Each component is an ascending list
// of at least two image indices; isolated images are dropped. Components are
// ordered largest first, equal sizes by their lowest image index. Logs
// "[ Finding connected components ]", "[ Found k connected components ]",
// one line per component (" 0 1 2 ") and an empty line.
std::vector<std::vector<int>> findComponents(const std::vector<std::vector<int>>& counts, std::ostream& log);

}  // namespace sw
