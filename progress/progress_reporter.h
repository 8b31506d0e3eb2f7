// Progress of a stitch job: one line of stage text, a bar for the current
// stage and a bar for the whole job weighted by a fixed estimate of each
// stage's cost. The reporter computes what to show; a ProgressDisplay (the
// desktop status dialog, the terminal bar, or nothing) shows it and keeps
// its user interface alive between work items.
#pragma once

#include <string>

#include "progress/cancellation.h"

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
  // The one line of text naming the current stage.
  virtual void setStageText(const std::string& text) = 0;
  // The bar of the current stage: range 0..maximum, at position.
  virtual void setStageBar(int maximum, int position) = 0;
  // The bar of the whole job: range 0..maximum, at position.
  virtual void setOverallBar(int maximum, int position) = 0;
  // Process pending user-interface events (the desktop program's message
  // pump); a terminal has nothing to do here.
  virtual void pumpEvents() {}
  // Show the new state now.
  virtual void repaint() {}
};

class ProgressReporter {
 public:
  // Weight of each stage in the overall bar, and where each stage starts in
  // a full job.
  static int stageWeight(int stage);
  static int stageStart(int stage);
  // Overall bar maximum of a full job (all stages) and of a render-only
  // job (gain compensation, rendering and blending).
  static constexpr int kFullJobTotal = 345;
  static constexpr int kRenderOnlyTotal = 170;

  // Attaches the display: both bars to 0..100 at 1, text "Initialising...".
  void begin(ProgressDisplay* display);
  // Detaches the display; later updates show nothing.
  void end();
  // Shows progress of a stage: stage bar 0..n at i, overall bar at the
  // stage's weighted position, the stage's text; then lets the display
  // process its events and repaint. i is the index of the current item and
  // n the index of the last one (item count - 1). Stages report once per
  // item, never per pixel or feature. Throws JobCancelled, before and after
  // the display's events, once the cancel flag is raised.
  void update(int stage, int i, int n);
  // The render block being processed (from 1) and the block count; the
  // renderer calls it before each block.
  void setBlock(int current, int count);
  // Throws JobCancelled when the cancel flag is raised.
  void throwIfCancelled() const;

  // The overall bar's position and maximum for a stage, as update() sets it.
  int overallPosition(int stage) const;
  int overallMaximum() const { return renderOnly ? kRenderOnlyTotal : kFullJobTotal; }

  // The stage text for (stage, i, n); empty for an unknown stage, which
  // leaves the shown text unchanged.
  std::string stageText(int stage, int i, int n) const;

  // The job is orientation and rendering only (overall maximum 170).
  bool renderOnly = false;
  // Render block being processed, from 1, and the number of blocks.
  int currentBlock = 0;
  int blockCount = 1;
  // Of several panoramas stitched one after the other, the current one
  // (from 1) and their number; with more than one the stage text ends in
  // " (panorama 2 of 3)".
  int panorama = 0;
  int panoramaCount = 0;
  // Where progress is shown; owned by the job, null shows nothing.
  ProgressDisplay* display = nullptr;
  // Raised by whoever may stop the job (a Cancel button, a signal
  // handler); owned by them, null when the job cannot be stopped.
  const CancelFlag* cancel = nullptr;
};

}  // namespace sw
