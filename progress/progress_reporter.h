// Progress of a stitch job: one line of stage text, a bar for the current
// stage and a bar for the whole job weighted by a fixed estimate of each
// stage's cost. The reporter computes what to show; a ProgressDisplay (the
// desktop status dialog, the terminal bar, or nothing) shows it and keeps
// its user interface alive between work items.
#pragma once

#include <string>

namespace sw {

enum ProgressStage : int {
  kStageLoading = 0,           // "Loading image %d of %d"
  kStageMatching = 1,          // "Matching SIFT features"
  kStageRansac = 2,            // "Performing RANSAC"
  kStageBundle = 3,            // "Bundle Adjustment"
  kStageFinalBundle = 4,       // "Final Bundle Adjustment"
  kStageGain = 5,              // "Gain Compensation"
  kStageRenderBlock = 6,       // "Rendering block %d of %d"
  kStageBlendBlock = 7,        // "Blending block %d of %d"
};

// What a front end implements to show progress.
class ProgressDisplay {
 public:
  virtual ~ProgressDisplay() = default;
  virtual void setStageText(const std::string& text) = 0;
  virtual void setStageBar(int maximum, int position) = 0;
  virtual void setOverallBar(int maximum, int position) = 0;
  // Process pending user-interface events (the desktop program's message
  // pump); a terminal has nothing to do here.
  virtual void pumpEvents() {}
  virtual void repaint() {}
};

class ProgressReporter {
 public:
  // Weight of each stage in the overall bar, and where each stage starts in
  // a full job.
  static int stageWeight(int stage);
  static int stageStart(int stage);
  static constexpr int kFullJobTotal = 345;
  static constexpr int kRenderOnlyTotal = 170;

  // Attaches the display: both bars to 0..100 at 1, text "Initialising...".
  void begin(ProgressDisplay* display);
  // Detaches the display; later updates show nothing.
  void end();
  // i is the index of the current item and n the index of the last one.
  void update(int stage, int i, int n);
  void setBlock(int current, int count);

  // The overall bar's position and maximum for a stage, as update() sets it.
  int overallPosition(int stage) const;
  int overallMaximum() const { return renderOnly ? kRenderOnlyTotal : kFullJobTotal; }
  // The stage text for (stage, i, n); empty for an unknown stage, which
  // leaves the shown text unchanged.
  std::string stageText(int stage, int i, int n) const;

  bool renderOnly = false;
  int currentBlock = 0;
  int blockCount = 1;
  ProgressDisplay* display = nullptr;
};

}  // namespace sw
