// Progress of a job on a terminal: one line with the stage text and the
// overall percentage, redrawn in place; or, when the stream is not a
// terminal (a log file, a pipe), each new stage text once on its own line.
#pragma once

#include <ostream>
#include <string>

#include "progress/progress_reporter.h"

namespace sw {

class TerminalProgress : public ProgressDisplay {
 public:
  // inPlace: redraw one line with carriage returns (for a terminal).
  TerminalProgress(std::ostream& out, bool inPlace) : out_(out), inPlace_(inPlace) {}

  void setStageText(const std::string& text) override;
  void setStageBar(int maximum, int position) override;
  void setOverallBar(int maximum, int position) override;
  void repaint() override;
  // Ends the redrawn line so that later output starts on a fresh one.
  void finish();

  // The overall bar in percent, 0..100.
  int percent() const;

 private:
  std::ostream& out_;
  bool inPlace_;
  std::string text_;
  std::string printed_;
  int overallMaximum_ = 100;
  int overallPosition_ = 0;
  size_t drawnWidth_ = 0;
};

}  // namespace sw
