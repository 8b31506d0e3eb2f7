// Opens a file in the desktop's default viewer.
#pragma once

#include <string>

namespace sw {

// The full path of program found in the folders of $PATH; "" when absent.
std::string findInPath(const std::string& program);

// Starts "xdg-open path" as a child process (never through a shell, so no
// character of the path is interpreted) and does not wait for the viewer.
// Returns "" on success, otherwise a message saying why nothing opened.
std::string openInViewer(const std::string& path);

}  // namespace sw
