// The pictures registration can leave behind while it adds cameras: a small
// equirectangular rendering after every step (the writePreviews setting).
#pragma once

#include <ostream>

#include "camera/registration.h"
#include "progress/progress_reporter.h"
#include "render/render_options.h"

namespace sw {

// Writes tmp<count>.jpg into the working folder after every registration
// step, rendered 500 pixels wide without blending or cropping from the
// cameras registered so far; an empty preview when writePreviews is off.
// progress and log must outlive the returned function.
RegistrationPreview registrationPreviews(const RenderOptions& renderOptions, ProgressReporter& progress,
                                         std::ostream& log);

}  // namespace sw
