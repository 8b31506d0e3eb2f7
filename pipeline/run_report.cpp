/*
 * Turns a job's outcome into one record and presents it as text lines or JSON. makeRunReport()
 * merges the job's photograph list with the photographs refused beforehand; runReportLines() and
 * runReportJson() then read only that record, and writeRunReport() saves the JSON. Codes for
 * programs come from statusCode() and fateCode(), the wording for people from fateText().
 */
#include "pipeline/run_report.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "image/file_access.h"

namespace sw {
namespace {

// The return after the switch covers a value outside the enumeration, which is reported as a
// failure.
const char* statusCode(JobStatus status) {
  switch (status) {
    case JobStatus::Written: return "written";
    case JobStatus::NoMatches: return "no_matches";
    case JobStatus::Failed: return "failed";
    case JobStatus::Refused: return "refused";
    case JobStatus::Cancelled: return "cancelled";
  }
  return "failed";
}

long usedCount(const RunReport& report) {
  return static_cast<long>(std::count_if(report.photographs.begin(), report.photographs.end(),
                                         [](const PhotographReport& p) { return p.fate == PhotographFate::Used; }));
}

}  // namespace

// The empty code for Used does not reach the JSON: runReportJson() writes null as the reason of a
// used photograph.
const char* fateCode(PhotographFate fate) {
  switch (fate) {
    case PhotographFate::Used: return "";
    case PhotographFate::SmallerPanorama: return "in_a_smaller_panorama";
    case PhotographFate::NoVerifiedMatch: return "no_verified_match";
    case PhotographFate::NotRegistered: return "matched_but_not_registered";
    case PhotographFate::Unreadable: return "not_a_jpeg_or_unreadable";
  }
  return "";
}

RunReport makeRunReport(const JobOutcome& outcome, const std::vector<std::string>& given,
                        const std::vector<PhotographReport>& refused) {
  RunReport report;
  report.status = outcome.status;
  report.message = outcome.message;
  report.panoramas = outcome.panoramas;
  const std::vector<PhotographReport>& known = outcome.stitch.photographs;
  // The job's list follows the names it was given, which are the given ones
  // without the refused ones; a failure names only the file at fault.
  const bool complete = known.size() + refused.size() == given.size();
  // Position in known, not the name, pairs a report with a given photograph. With a, b, c given
  // and b refused, known holds two reports: a takes known[0], b its refusal and c known[1].
  size_t next = 0;
  for (const std::string& name : given) {
    const auto left = std::find_if(refused.begin(), refused.end(), [&](const PhotographReport& p) { return p.name == name; });
    if (left != refused.end()) {
      report.photographs.push_back(*left);
    } else if (complete && next < known.size()) {
      report.photographs.push_back(known[next++]);
    }
  }
  // When the counts differ, positions in known say nothing about the given names, so its reports
  // follow the refused ones in their own order. A name in neither list gets no entry.
  if (!complete) report.photographs.insert(report.photographs.end(), known.begin(), known.end());
  return report;
}

std::string runReportLines(const RunReport& report) {
  std::ostringstream out;
  if (!report.photographs.empty()) {
    out << "Photographs used: " << usedCount(report) << " of " << report.photographs.size() << "\n";
    for (const PhotographReport& p : report.photographs) {
      // A used photograph is listed only if it has a detail; one left out is always listed, with
      // the detail in brackets when there is one.
      if (p.fate != PhotographFate::Used) {
        out << "Left out: " << p.name << ": " << fateText(p.fate);
        if (!p.detail.empty()) out << " (" << p.detail << ")";
        out << "\n";
      } else if (!p.detail.empty()) {
        out << "Damaged: " << p.name << ": " << p.detail << "\n";
      }
    }
  }
  // The description's path stands in when there is no picture, and a width of 0 drops the size. A
  // full line reads "Panorama 2: pano_2.jpg, 4000 x 2000 pixels, 12 photographs".
  for (const PanoramaFile& panorama : report.panoramas) {
    out << "Panorama " << panorama.number << ": "
        << (panorama.panoramaPath.empty() ? panorama.descriptionPath : panorama.panoramaPath);
    if (panorama.width > 0) out << ", " << panorama.width << " x " << panorama.height << " pixels";
    out << ", " << panorama.photographs.size() << " photographs\n";
  }
  return out.str();
}

std::string runReportJson(const RunReport& report) {
  // ordered_json keeps keys in the order they are assigned here, where the plain json type would
  // sort them by name.
  nlohmann::ordered_json root;
  root["version"] = kRunReportVersion;
  root["status"] = statusCode(report.status);
  root["message"] = report.message;
  root["photographs_given"] = report.photographs.size();
  root["photographs_used"] = usedCount(report);
  // Starting from array() makes an empty list come out as [] instead of null.
  nlohmann::ordered_json panoramas = nlohmann::ordered_json::array();
  for (const PanoramaFile& p : report.panoramas) {
    nlohmann::ordered_json entry;
    entry["number"] = p.number;
    // The key stays present with null when there is no picture, so a reader need not test for a
    // missing key or an empty path.
    entry["picture"] = p.panoramaPath.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(p.panoramaPath);
    entry["description"] = p.descriptionPath;
    entry["width"] = p.width;
    entry["height"] = p.height;
    entry["photographs"] = p.photographs;
    panoramas.push_back(std::move(entry));
  }
  root["panoramas"] = std::move(panoramas);
  nlohmann::ordered_json photographs = nlohmann::ordered_json::array();
  for (const PhotographReport& p : report.photographs) {
    const bool used = p.fate == PhotographFate::Used;
    nlohmann::ordered_json entry;
    entry["name"] = p.name;
    entry["used"] = used;
    // Panorama numbers start at 1, so 0 means the photograph belongs to none and becomes null.
    entry["panorama"] = p.panorama > 0 ? nlohmann::ordered_json(p.panorama) : nlohmann::ordered_json(nullptr);
    // reason is null for a used photograph while reason_text is an empty string, so reason_text is
    // a string in each entry.
    entry["reason"] = used ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(fateCode(p.fate));
    entry["reason_text"] = used ? std::string() : std::string(fateText(p.fate));
    // Besides an unreadable file's own message, a detail is the decoder's
    // warning about a file it could still read.
    entry["damaged"] = p.fate != PhotographFate::Unreadable && !p.detail.empty();
    entry["detail"] = p.detail;
    photographs.push_back(std::move(entry));
  }
  root["photographs"] = std::move(photographs);
  // Names are bytes from the file system: anything not UTF-8 is replaced
  // rather than failing the report.
  return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

void writeRunReport(const std::string& path, const RunReport& report) {
  replaceFile(path, runReportJson(report));
}

}  // namespace sw
