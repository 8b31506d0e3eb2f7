#include "pipeline/photograph_report.h"

#include <algorithm>

namespace sw {
namespace {

bool holds(const std::vector<int>& list, int k) { return std::find(list.begin(), list.end(), k) != list.end(); }

}  // namespace

std::vector<PhotographReport> photographReports(const std::vector<std::string>& names,
                                                const std::vector<std::vector<int>>& components,
                                                const std::vector<int>& panoramaImages) {
  std::vector<PhotographReport> reports;
  for (int k = 0; k < static_cast<int>(names.size()); ++k) {
    PhotographReport report;
    report.name = names[k];
    if (components.empty() || !holds(components[0], k)) {
      const bool elsewhere =
          std::any_of(components.begin(), components.end(), [k](const std::vector<int>& c) { return holds(c, k); });
      report.fate = elsewhere ? PhotographFate::SmallerPanorama : PhotographFate::NoVerifiedMatch;
    } else if (!panoramaImages.empty() && !holds(panoramaImages, k)) {
      report.fate = PhotographFate::NotRegistered;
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
