// The Options dialog's labels that come from the option table
// (pipeline/option_table.cpp), translated. The table, which knows no Qt,
// holds the English source texts; option_labels.cpp repeats them inside
// QT_TRANSLATE_NOOP so that Qt's lupdate finds them for the translation
// file, and a test checks that the two lists agree.
#pragma once

#include <QString>
#include <vector>

namespace sw {

// The translation context of the table's labels.
inline constexpr char kOptionLabelContext[] = "sw::OptionLabels";

// A table label (label or choice label) in the language in use.
QString optionLabel(const char* source);

// Every table label marked for translation, in table order.
const std::vector<const char*>& translatableOptionLabels();

}  // namespace sw
