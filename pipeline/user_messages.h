// What the program tells the user, written once for the desktop program,
// the command line and the stitch job, so that all three say the same.
#pragma once

namespace sw {

// Fewer than two usable photographs, or one name that is no description.
inline constexpr char kTooFewImagesMessage[] = "Please select 2 or more images";
// A chosen file that cannot be opened; the job adds ": " and the name.
inline constexpr char kFileMissingMessage[] = "File does not exist";
// Stitch::Start before any photographs were opened.
inline constexpr char kNoImagesYetMessage[] = "使用文件::开始之前首先选择图像";
// No two photographs share enough to be placed together.
inline constexpr char kNoMatchesMessage[] = "No image matches found";
// A command that arrives while a job runs (the desktop program pumps events).
inline constexpr char kJobRunningMessage[] = "A stitch job is already running; wait until it has finished";
// Put in front of what a stage reported when it stopped a job.
inline constexpr char kStitchingFailedPrefix[] = "Stitching failed: ";
// A job stopped by the user (Cancel, Ctrl-C) before it wrote anything.
inline constexpr char kCancelledMessage[] = "Stitching cancelled; nothing was written";
inline constexpr char kOutOfMemoryMessage[] =
    "Not enough memory to finish stitching; try a smaller memory setting, a smaller output or fewer photographs";

}  // namespace sw
