/*
 * Stores the stage text and overall position as they arrive and draws them in repaint, except that
 * without in-place redrawing a changed text is printed as soon as it is set.
 */
#include "cli/terminal_progress.h"

#include <algorithm>

namespace sw {

void TerminalProgress::setStageText(const std::string& text) {
  text_ = text;
  if (!inPlace_ && text_ != printed_) {
    out_ << text_ << std::endl;
    printed_ = text_;
  }
}

void TerminalProgress::setStageBar(int, int) {}

void TerminalProgress::setOverallBar(int maximum, int position) {
  overallMaximum_ = maximum;
  overallPosition_ = position;
}

int TerminalProgress::percent() const {
  if (overallMaximum_ <= 0) return 0;
  // Multiplying in long long first avoids int overflow and keeps the fraction: 1 of 3 gives 33,
  // not 0.
  const long long p = 100LL * overallPosition_ / overallMaximum_;
  return static_cast<int>(std::clamp(p, 0LL, 100LL));
}

void TerminalProgress::repaint() {
  if (!inPlace_) return;
  std::string line = text_ + "  " + std::to_string(percent()) + "%";
  // Blank out what a longer earlier line left behind.
  const size_t width = line.size();
  if (width < drawnWidth_) line.append(drawnWidth_ - width, ' ');
  // Excludes the padding, so blanks are added only once after a longer line.
  drawnWidth_ = width;
  out_ << '\r' << line << std::flush;
}

void TerminalProgress::finish() {
  if (inPlace_ && drawnWidth_ > 0) out_ << std::endl;
  drawnWidth_ = 0;
}

}  // namespace sw
