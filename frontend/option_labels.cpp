/*
 * Translates the option table's English labels while the program runs, and lists the same texts
 * for lupdate to collect. optionLabel looks a label up by context and source text together, so a
 * translation is found only if the spelling here matches the table's exactly. QT_TRANSLATE_NOOP
 * leaves the plain literal in place, so the list holds English whatever language is in use.
 */
#include "frontend/option_labels.h"

#include <QCoreApplication>

namespace sw {

QString optionLabel(const char* source) {
  if (!source || !*source) return QString();
  // The lookup happens at each call, so a widget keeps the text of the language that was active
  // when it was made. When no translation is found, Qt returns the source text itself, and the
  // label appears in English.
  return QCoreApplication::translate(kOptionLabelContext, source);
}

// The vector is built on the first call and its entries are string literals, so the reference and
// the pointers stay valid until the program ends. A new table label needs a line here, in table
// order, for lupdate to see it.
const std::vector<const char*>& translatableOptionLabels() {
  // The context is spelled out: lupdate reads it from the macro's text.
  static const std::vector<const char*> labels = {
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Width (pixels)"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Height (pixels)"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Scale (%)"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "None"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Linear"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Multi-Band"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Blending bands"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Blending sigma"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Gain Compensation"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Gain sigma"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Gain mean"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Bilinear"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Bicubic"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Lanczos"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Nearest centre"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Graph cut"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Best quality (slower)"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Smooth exposure"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Automatic crop"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Theta min"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Theta max"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Phi min"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Phi max"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Automatic straightening"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Theta"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Phi"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Psi"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Clockwise"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Anticlockwise"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Upside down"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Ignore EXIF orientation"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Crop to content"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Refine cameras on finer photographs"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "All photographs share one focal length"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Min dim (pixels)"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Match per image pair"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Turning-camera check"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Loop check"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Alpha"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Beta"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Max iterations"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "System memory (GB)"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "JPEG quality"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Threads"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "Stitch every panorama"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "JPEG"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "TIFF"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "8 bits"),
      QT_TRANSLATE_NOOP("sw::OptionLabels", "16 bits"),
  };
  return labels;
}

}  // namespace sw
