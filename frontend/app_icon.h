// The application icon, compiled into the program as a resource.
#pragma once

#include <QIcon>

namespace sw {

// The icon of the main window and the About box (a panorama strip under a
// sky, drawn at 64 x 64 pixels).
QIcon appIcon();

}  // namespace sw
