// seamwright-cli: builds a panorama from photographs named on the command
// line, or renders again the cameras of a description file.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "cli/command_line.h"
#include "cli/open_viewer.h"
#include "cli/terminal_progress.h"
#include "image/file_access.h"
#include "pipeline/panorama_file.h"
#include "pipeline/photograph_report.h"
#include "pipeline/run_report.h"
#include "pipeline/stitch_job.h"
#include "pipeline/stitcher.h"
#include "pipeline/tile_assembly.h"
#include "pipeline/user_messages.h"

namespace {

constexpr const char* kProgram = "seamwright-cli";
constexpr int kWritten = 0;
constexpr int kNoMatches = 1;
constexpr int kUsage = 2;

// Raised by SIGINT or SIGTERM; the job stops at its next progress step.
sw::CancelFlag cancelRequested{false};
volatile std::sig_atomic_t cancelSignal = 0;

extern "C" void requestCancel(int signal) {
  cancelSignal = signal;
  cancelRequested.store(true);
}

// The first Ctrl-C (or SIGTERM) stops the job cleanly; the handler resets
// itself, so a second one ends the program at once as usual.
void installCancelHandlers() {
  struct sigaction action = {};
  action.sa_handler = requestCancel;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int usageError(const std::string& message) {
  std::cerr << kProgram << ": " << message << std::endl;
  std::cerr << "Try '" << kProgram << " --help' for the options." << std::endl;
  return kUsage;
}

// Runs one job with the terminal progress and reports its outcome: the
// paths written, then the run report (what became of every photograph
// given, and the panoramas made), and the report as JSON when asked for.
// Returns the exit status it stands for.
int runJob(sw::Stitcher& stitcher, const sw::JobRequest& request, const sw::JobSettings& settings,
           bool progressInPlace, const std::vector<std::string>& given,
           const std::vector<sw::PhotographReport>& refused, const std::string& reportPath) {
  sw::TerminalProgress progress(std::cerr, progressInPlace);
  const sw::JobOutcome outcome = sw::runStitchJob(stitcher, request, settings, &progress);
  progress.finish();
  for (const std::string& warning : outcome.warnings) std::cerr << kProgram << ": warning: " << warning << std::endl;
  const sw::RunReport report = sw::makeRunReport(outcome, given, refused);
  // The paths written; a failure or a cancel during a later panorama leaves
  // the earlier ones, which are named too.
  for (const sw::PanoramaFile& panorama : outcome.panoramas) {
    if (!panorama.panoramaPath.empty()) std::cout << "Wrote " << panorama.panoramaPath << std::endl;
    // A tile writes its own file only.
    if (!panorama.descriptionPath.empty()) std::cout << "Wrote " << panorama.descriptionPath << std::endl;
  }
  if (!outcome.gainsPath.empty()) std::cout << "Wrote " << outcome.gainsPath << std::endl;
  int status = kUsage;
  switch (outcome.status) {
    case sw::JobStatus::Written:
      status = kWritten;
      break;
    case sw::JobStatus::NoMatches:
      std::cerr << kProgram << ": " << outcome.message << std::endl;
      status = kNoMatches;
      break;
    case sw::JobStatus::Cancelled:
      std::cerr << kProgram << ": " << outcome.message << std::endl;
      // The shell's convention for a program ended by a signal.
      status = 128 + (cancelSignal != 0 ? static_cast<int>(cancelSignal) : SIGINT);
      break;
    case sw::JobStatus::Failed:
    case sw::JobStatus::Refused:
    default:
      std::cerr << kProgram << ": " << outcome.message << std::endl;
      status = kUsage;
      break;
  }
  // A refused job ran nothing: there is nothing to report.
  if (outcome.status == sw::JobStatus::Refused) return status;
  std::cout << sw::runReportLines(report) << std::flush;
  if (!reportPath.empty()) {
    try {
      sw::writeRunReport(reportPath, report);
    } catch (const std::exception& e) {
      std::cerr << kProgram << ": " << e.what() << std::endl;
      if (status == kWritten) status = kUsage;
    }
  }
  return status;
}

// Joins the tile files named on the line into pano.tif in the output
// folder.
int assemble(const sw::CommandLine& line) {
  if (line.inputs.empty()) return usageError("--assemble: no tile files given");
  installCancelHandlers();
  const std::string path = (std::filesystem::path(line.settings.outputDir) / "pano.tif").string();
  try {
    sw::assembleTiles(line.inputs, path, &cancelRequested);
  } catch (const sw::JobCancelled&) {
    std::cerr << kProgram << ": " << sw::kCancelledMessage << std::endl;
    return 128 + (cancelSignal != 0 ? static_cast<int>(cancelSignal) : SIGINT);
  } catch (const std::exception& e) {
    std::cerr << kProgram << ": " << e.what() << std::endl;
    return kUsage;
  }
  std::cout << "Wrote " << path << std::endl;
  return kWritten;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  sw::CommandLine line;
  try {
    line = sw::parseCommandLine(args);
  } catch (const sw::UsageError& e) {
    return usageError(e.what());
  }
  if (line.help) {
    std::cout << sw::usageText();
    return kWritten;
  }
  if (line.version) {
    std::cout << kProgram << " " << SEAMWRIGHT_VERSION << std::endl;
    return kWritten;
  }
  if (line.assemble) return assemble(line);
  if (line.inputs.empty()) return usageError("no photographs given");

  if (line.options.renderOptions.tileCount > 0 &&
      (line.inputs.size() != 1 || !sw::isDescriptionName(line.inputs[0]) || line.camerasOnly))
    return usageError("--tile renders the cameras of a description: give one pano.txt");

  if (line.tileGains) {
    if (line.inputs.size() != 1 || !sw::isDescriptionName(line.inputs[0]) || line.camerasOnly ||
        line.options.renderOptions.tileCount > 0 || line.rerender || line.open)
      return usageError("--tile-gains computes the gains of a description: give one pano.txt");
    if (!line.options.renderOptions.gainCompensation)
      return usageError("--tile-gains computes the gains of gain compensation: give --gain too");
  }

  sw::JobRequest request;
  // The inputs the command line itself leaves out, with the reason.
  std::vector<sw::PhotographReport> refused;
  if (line.inputs.size() == 1) {
    if (!sw::isDescriptionName(line.inputs[0])) return usageError(sw::kTooFewImagesMessage);
    request.kind = sw::JobKind::OpenDescription;
    request.names = line.inputs;
  } else {
    std::vector<std::string> dropped;
    request.kind = sw::JobKind::OpenImages;
    request.names = sw::keepStitchableNames(line.inputs, &dropped);
    for (const std::string& name : dropped) {
      std::cerr << kProgram << ": skipping " << name << ": " << sw::droppedNameReason(name) << std::endl;
      refused.push_back({name, sw::PhotographFate::Unreadable, sw::droppedNameReason(name)});
    }
    if (request.names.size() < 2) return usageError(sw::kTooFewImagesMessage);
  }

  sw::Stitcher stitcher;
  stitcher.options = line.options;
  stitcher.orientOnly = line.camerasOnly;
  stitcher.gainsOnly = line.tileGains;

  // Redraw one progress line only on a terminal, and not when the console
  // log shares that terminal: the two would overwrite each other.
  const bool logOnTerminal = line.settings.logDestination == sw::LogDestination::Console && isatty(STDOUT_FILENO);
  const bool inPlace = isatty(STDERR_FILENO) && !logOnTerminal;

  installCancelHandlers();
  line.settings.cancel = &cancelRequested;
  const std::vector<std::string> given = request.kind == sw::JobKind::OpenImages ? line.inputs : std::vector<std::string>();
  int status = runJob(stitcher, request, line.settings, inPlace, given, refused, line.reportPath);
  if (status == kWritten && line.rerender) {
    sw::JobRequest again;
    again.kind = sw::JobKind::Start;
    status = runJob(stitcher, again, line.settings, inPlace, given, refused, line.reportPath);
  }
  if (status == kWritten && line.open) {
    if (line.camerasOnly) {
      std::cerr << kProgram << ": --open: no pano.jpg is written with --cameras-only" << std::endl;
    } else {
      const std::string problem = sw::openInViewer(
          (std::filesystem::path(line.settings.outputDir) / sw::panoramaFileName(line.options.renderOptions)).string());
      if (!problem.empty()) std::cerr << kProgram << ": " << problem << std::endl;
    }
  }
  return status;
}
