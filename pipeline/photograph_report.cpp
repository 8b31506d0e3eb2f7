/*
 * Works out what became of each photograph from the matcher's components and the images
 * registration placed, both holding indices into names. photographReports() is the case of one
 * stitched panorama and leaves the work to panoramaReports(), while unreadablePhotographs() goes
 * by the paths found in a failure message. fateText() puts a fate into words.
 */
#include "pipeline/photograph_report.h"

#include <algorithm>

namespace sw {
namespace {

bool holds(const std::vector<int>& list, int k) { return std::find(list.begin(), list.end(), k) != list.end(); }

}  // namespace

std::vector<PhotographReport> photographReports(const std::vector<std::string>& names,
                                                const std::vector<std::vector<int>>& components,
                                                const std::vector<int>& panoramaImages) {
  // Without components there is no components[0] to fall back on; every name then comes out as
  // NoVerifiedMatch.
  if (components.empty()) return panoramaReports(names, components, {});
  // Before registration every image of the first component counts as used.
  return panoramaReports(names, components, {panoramaImages.empty() ? components[0] : panoramaImages});
}

std::vector<PhotographReport> panoramaReports(const std::vector<std::string>& names,
                                              const std::vector<std::vector<int>>& components,
                                              const std::vector<std::vector<int>>& placed) {
  std::vector<PhotographReport> reports;
  for (int k = 0; k < static_cast<int>(names.size()); ++k) {
    PhotographReport report;
    report.name = names[k];
    report.fate = PhotographFate::NoVerifiedMatch;
    // The first component holding k decides. With components {0,1,2} and {3,4} and placed {{0,1}},
    // image 2 is NotRegistered with panorama 1, image 3 is SmallerPanorama with panorama 0, and
    // image 5 keeps NoVerifiedMatch.
    for (size_t c = 0; c < components.size(); ++c) {
      if (!holds(components[c], k)) continue;
      if (c >= placed.size()) {
        report.fate = PhotographFate::SmallerPanorama;
      } else {
        report.fate = holds(placed[c], k) ? PhotographFate::Used : PhotographFate::NotRegistered;
        report.panorama = static_cast<int>(c) + 1;
      }
      break;
    }
    reports.push_back(report);
  }
  return reports;
}

std::vector<PhotographReport> unreadablePhotographs(const std::vector<std::string>& names,
                                                    const std::vector<std::string>& paths,
                                                    const std::string& message) {
  std::vector<PhotographReport> reports;
  for (size_t k = 0; k < names.size() && k < paths.size(); ++k) {
    // An empty path would be found in any message and blame its photograph, so it is skipped.
    if (paths[k].empty() || message.find(paths[k]) == std::string::npos) continue;
    reports.push_back({names[k], PhotographFate::Unreadable, message});
  }
  return reports;
}

const char* fateText(PhotographFate fate) {
  switch (fate) {
    case PhotographFate::Used: return "used";
    case PhotographFate::SmallerPanorama: return "in a smaller panorama";
    case PhotographFate::NoVerifiedMatch: return "no verified match";
    case PhotographFate::NotRegistered: return "could not be registered";
    case PhotographFate::Unreadable: return "damaged or unreadable";
  }
  return "";
}

}  // namespace sw
