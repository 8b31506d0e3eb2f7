#include "matching/components.h"

#include <algorithm>

namespace sw {

std::vector<std::vector<int>> findComponents(const std::vector<std::vector<int>>& counts, std::ostream& log) {
  log << "[ Finding connected components ]" << std::endl;
  const int n = static_cast<int>(counts.size());
  auto joined = [&](int a, int b) { return counts[a][b] > 0 || counts[b][a] > 0; };

  std::vector<unsigned char> visited(n, 0);
  std::vector<std::vector<int>> components;
  for (int start = 0; start < n; ++start) {
    if (visited[start]) continue;
    // Flood fill from the lowest unvisited image; the member list is sorted
    // afterwards, so the visiting order does not matter.
    std::vector<int> members{start};
    visited[start] = 1;
    for (size_t next = 0; next < members.size(); ++next) {
      const int b = members[next];
      for (int k = 0; k < n; ++k)
        if (!visited[k] && joined(b, k)) {
          visited[k] = 1;
          members.push_back(k);
        }
    }
    if (members.size() < 2) continue;
    std::sort(members.begin(), members.end());
    components.push_back(std::move(members));
  }
  // Components are found in ascending order of their lowest image, and a
  // stable sort keeps that order among equal sizes.
  std::stable_sort(components.begin(), components.end(),
                   [](const std::vector<int>& x, const std::vector<int>& y) { return x.size() > y.size(); });

  log << "[ Found " << components.size() << " connected components ]" << std::endl;
  for (const std::vector<int>& component : components) {
    log << " ";
    for (int image : component) log << image << " ";
    log << std::endl;
  }
  log << std::endl;
  return components;
}

}  // namespace sw
