// Every option a user can set, declared once: its name (the one Check()
// messages start with), its command-line flag, its control in the desktop
// Options dialog, its unit, range, help and how it is stored. The command
// line parses and describes options from this table, the dialog fills and
// reads its controls from it, and the README's option table is written
// from it (a test compares the two).
//
// Ranges and other limits are not refused here but by StitchOptions::Check,
// so that both front ends and the stitch job refuse the same values with
// the same message. The range in an entry is the one the help shows.
#pragma once

#include <string>
#include <vector>

#include "pipeline/stitch_options.h"

namespace sw {

enum class OptionKind {
  Integer,  // a whole number
  Number,   // a decimal number
  Angle,    // degrees typed, radians stored
  Percent,  // a percentage typed ("25%" or "25"), a fraction stored
  Memory,   // gigabytes typed, bytes stored
  Choice,   // one of choices typed, radio buttons in the dialog, the index stored
  Switch,   // --flag / --no-flag, a check box in the dialog
};

struct UserOption {
  // Start of every message about the option ("Blending sigma").
  const char* name = nullptr;
  // Command-line flag. Entries that share one flag take one value each, in
  // table order (--crop TMIN TMAX PMIN PMAX).
  const char* flag = nullptr;
  // Switches: the flag that unticks the box; nullptr when there is none.
  const char* offFlag = nullptr;
  // Placeholder of the value in the help ("N"); choices show their names.
  const char* valueName = nullptr;
  // Object name of the dialog control; radio buttons add their index.
  const char* control = nullptr;
  // The dialog's label (check box text for switches); "" when the control
  // stands beside a radio button instead. Labels are the English source
  // texts: the desktop program translates them (frontend/option_labels.h).
  const char* label = nullptr;
  OptionKind kind = OptionKind::Number;
  // Names typed on the command line and the dialog's radio labels.
  std::vector<const char*> choices = {};
  std::vector<const char*> choiceLabels = {};
  // The dialog field accepts only digits.
  bool digitsOnly = false;
  // Range shown in the help and the README when showRange.
  bool showRange = false;
  double min = 0.0;
  double max = 0.0;
  // Section of the --help text it is listed under.
  const char* section = nullptr;
  // One line of --help, and the README's longer explanation (help when null).
  const char* help = nullptr;
  const char* details = nullptr;
  // Added inside the help's "(default ...)" ("selects multiband").
  const char* note = nullptr;
  // The stored value, as a double (enumerations as their index, switches
  // as 0 or 1 for the box ticked).
  double (*get)(const StitchOptions&) = nullptr;
  void (*set)(StitchOptions&, double) = nullptr;
  // Typing a value selects a choice: the entry with control implies gets
  // impliedValue. A weak choice gives way to an explicit one given anywhere
  // on the command line; a strong one is made when the value is typed.
  const char* implies = nullptr;
  double impliedValue = 0.0;
  bool impliedWeak = false;
};

// The table, in the order of the --help text.
const std::vector<UserOption>& userOptions();

// The entry with that control name or flag; nullptr when there is none.
const UserOption* findOptionByControl(const std::string& control);
// The entry whose name a Check() message starts with ("<name>: ..."), so a
// front end can point at the control or flag at fault; nullptr when the
// message is about a field no user option shows.
const UserOption* findOptionForMessage(const std::string& message);

// A stored float as the dialog and the help show it: six significant
// digits, no trailing zeros, always a decimal point.
std::string shownNumber(double value);
// The entry's value in the units a user types ("1400", "25%", "0.25",
// "-180", "multiband", "on").
std::string shownValue(const UserOption& option, const StitchOptions& options);

// A whole text that is one decimal integer an int holds; throws
// OptionError naming the entry otherwise ("is not a whole number", "is too
// large"). Its range is left to StitchOptions::Check.
int parseWholeNumber(const UserOption& option, const std::string& text);

// Reads text typed for the entry into options, with the units conversions
// of the command line. Throws OptionError naming the entry for a text that
// is not a value of its kind; ranges are left to StitchOptions::Check.
void readOptionText(const UserOption& option, const std::string& text, StitchOptions& options);

// One flag of the table as the help and the README list it.
struct FlagRow {
  const UserOption* option = nullptr;  // the first entry the flag sets
  std::string flags;    // "--gain" or "--gain, --no-gain"
  std::string values;   // placeholders: " N", " TMIN TMAX PMIN PMAX", " MODE"
  std::string choices;  // "none|linear|multiband" for a choice
  // The default as typed, with ", used" when the choice the flag selects is
  // the current one.
  std::string shown;
};
std::vector<FlagRow> flagRows(const StitchOptions& defaults);

// The README's rows for the table: one line per flag, in table order.
std::string optionReadmeRows(const StitchOptions& defaults = StitchOptions());

}  // namespace sw
