/*
 * Loads the application icon from the program's embedded Qt resources.
 */
#include "frontend/app_icon.h"

namespace sw {

QIcon appIcon() { return QIcon(QStringLiteral(":/seamwright.png")); }

}  // namespace sw
