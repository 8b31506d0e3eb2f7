/*
 * Copies the rotation, straightening and manual angle fields one to one, with no unit conversion
 * and no range check here.
 */
#include "pipeline/orientation.h"

#include <algorithm>

namespace sw {

OrientationSettings orientationSettings(const RenderOptions& options) {
  OrientationSettings settings;
  settings.imageRotation = options.imageRotation;
  settings.autoStraighten = options.autoStraighten;
  settings.theta = options.theta;
  settings.phi = options.phi;
  settings.psi = options.psi;
  return settings;
}

}  // namespace sw
