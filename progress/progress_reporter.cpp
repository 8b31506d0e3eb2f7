/*
 * Turns a stage and item index into two bars and a line of text, and ends the job by exception
 * when the cancel flag is up. The overall bar moves by stage and by render block, not by item, so
 * setBlock must come before a block's updates. Without a display, update still checks for
 * cancellation and then returns.
 */
#include "progress/progress_reporter.h"

#include <cstdio>

namespace sw {
namespace {

// The weights add up to 345, which is kFullJobTotal, and the last three to 170, which is
// kRenderOnlyTotal; a change here must be made there too.
constexpr int kWeights[8] = {100, 20, 10, 15, 30, 20, 75, 75};

std::string format(const char* pattern, int a, int b) {
  char text[96];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

}  // namespace

int ProgressReporter::stageWeight(int stage) { return stage >= 0 && stage < 8 ? kWeights[stage] : 0; }

int ProgressReporter::stageStart(int stage) {
  int start = 0;
  for (int s = 0; s < stage && s < 8; ++s) start += kWeights[s];
  return start;
}

void ProgressReporter::begin(ProgressDisplay* d) {
  display = d;
  if (!display) return;
  display->setStageBar(100, 1);
  display->setOverallBar(100, 1);
  display->setStageText("Initialising...");
  display->repaint();
}

void ProgressReporter::end() { display = nullptr; }

int ProgressReporter::overallPosition(int stage) const {
  int p = 0;
  if (stage == kStageRenderBlock || stage == kStageBlendBlock) {
    const int both = kWeights[6] + kWeights[7];
    // In a render-only job block 2 of 4 starts at 20 + 150 * 1 / 4 = 57, cut to an integer, and
    // its blending at 57 + 18 = 75; a full job adds 175 to both.
    p = kWeights[5] + static_cast<int>(static_cast<float>(both) * static_cast<float>(currentBlock - 1) /
                                       static_cast<float>(blockCount));
    if (stage == kStageBlendBlock) p += static_cast<int>(static_cast<float>(kWeights[6]) / static_cast<float>(blockCount));
    if (!renderOnly) p += stageStart(kStageGain);
  } else if (stage == kStageGain && renderOnly) {
    p = static_cast<int>(kWeights[5] * 0.5);
  } else if (stage >= 0 && stage < 8) {
    p = stageStart(stage);
  }
  // Loading starts at 0, so a full job shows it at half its weight, 50.
  if (p == 0 && !renderOnly) p = kWeights[0] / 2;
  return p;
}

std::string ProgressReporter::stageText(int stage, int i, int n) const {
  switch (stage) {
    case kStageLoading: return format("Loading image %d of %d", i + 1, n + 1);
    case kStageMatching: return "Matching SIFT features";
    case kStageRansac: return "Performing RANSAC";
    case kStageBundle: return "Bundle Adjustment";
    case kStageFinalBundle: return "Final Bundle Adjustment";
    case kStageGain: return "Gain Compensation";
    case kStageRenderBlock: return format("Rendering block %d of %d", currentBlock, blockCount);
    case kStageBlendBlock: return format("Blending block %d of %d", currentBlock, blockCount);
    default: return "";
  }
}

void ProgressReporter::update(int stage, int i, int n) {
  throwIfCancelled();
  if (!display) return;
  display->setStageBar(n, i);
  display->setOverallBar(overallMaximum(), overallPosition(stage));
  std::string text = stageText(stage, i, n);
  if (!text.empty() && panoramaCount > 1) text += format(" (panorama %d of %d)", panorama, panoramaCount);
  if (!text.empty()) display->setStageText(text);
  display->pumpEvents();
  // The Cancel button is pressed while the display pumps its events.
  throwIfCancelled();
  display->repaint();
}

void ProgressReporter::throwIfCancelled() const {
  if (cancel && cancel->load()) throw JobCancelled{};
}

// count must not be 0, since overallPosition divides by it.
void ProgressReporter::setBlock(int current, int count) {
  currentBlock = current;
  blockCount = count;
}

}  // namespace sw
