// The report of one run, for the user and for scripts: every panorama
// written (its files, its size, its photographs) and every photograph given,
// used or left out with its reason. The command line prints it after the
// paths and writes it as JSON with --report; the desktop program shows it
// in its result panel. docs/report.schema.json describes the JSON.
#pragma once

#include <string>
#include <vector>

#include "pipeline/photograph_report.h"
#include "pipeline/stitch_job.h"

namespace sw {

// Raised whenever a field of the JSON changes meaning or goes away; new
// fields alone leave it as it is.
inline constexpr int kRunReportVersion = 1;

struct RunReport {
  JobStatus status = JobStatus::Refused;
  // Why nothing (or not everything) was written; empty when all was.
  std::string message;
  std::vector<PanoramaFile> panoramas;
  // Every photograph given, in the order given, those the front end left
  // out before the run included.
  std::vector<PhotographReport> photographs;
};

// The report of a job. given lists the names as the user gave them; those
// in refused (the front end's own checks: a name that is not a JPEG's, a
// file that cannot be read) are reported Unreadable with the reason as
// detail, in their place among the others.
RunReport makeRunReport(const JobOutcome& outcome, const std::vector<std::string>& given,
                        const std::vector<PhotographReport>& refused);

// The lines the command line prints after the paths: "Photographs used: N
// of M", "Left out: NAME: REASON (DETAIL)", "Damaged: NAME: WARNING", then
// one "Panorama N: FILE, W x H pixels, K photographs" per panorama.
std::string runReportLines(const RunReport& report);

// The JSON text (version kRunReportVersion), indented, ending in a newline.
std::string runReportJson(const RunReport& report);

// Writes the JSON beside path as path + ".part" and renames it into place,
// so that an existing report is replaced whole or not at all. Throws
// std::runtime_error naming the file.
void writeRunReport(const std::string& path, const RunReport& report);

// The reason's code in the JSON ("no_verified_match", ...), "" for Used.
const char* fateCode(PhotographFate fate);

}  // namespace sw
