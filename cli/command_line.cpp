/*
 * Turns the program's arguments into a CommandLine and writes the help text, both from the option
 * table behind userOptions(), so parsing and help agree on the table's flags. Arguments are read
 * left to right: a flag is looked up in the table first, then among the flags that belong to the
 * command line alone, and what is not an option becomes an input. Settings that one option implies
 * for another are applied at once or held back until the whole line is read. The finished options
 * are then checked as a whole. Bad usage found along the way is thrown as UsageError, so no partly
 * filled CommandLine reaches the caller.
 */
#include "cli/command_line.h"

#include <optional>
#include <set>
#include <sstream>

#include "pipeline/option_conversions.h"
#include "pipeline/option_table.h"

namespace sw {
namespace {

// The arguments with a cursor; values may follow their option as the next
// argument or after "=".
class Arguments {
 public:
  // Keeps a reference, not a copy: the vector must outlive this object.
  explicit Arguments(const std::vector<std::string>& args) : args_(args) {}

  bool done() const { return next_ >= args_.size(); }
  // Does not check the end; call it only after done() has returned false.
  std::string take() { return args_[next_++]; }
  // The value of option: the text after "=" when there was one, otherwise
  // the next argument.
  std::string value(const std::string& option) {
    // The inline value is handed out once and cleared, or the next option would receive it too. An
    // empty one, as in "--report=", still counts as given, so callers that need text test for
    // empty themselves.
    if (inlineValue_) {
      std::string v = *inlineValue_;
      inlineValue_.reset();
      return v;
    }
    // The next argument is taken whatever it looks like, even with a leading dash, so negative
    // numbers can be values.
    if (done()) throw UsageError("option " + option + " needs a value");
    return take();
  }
  void setInlineValue(std::string v) { inlineValue_ = std::move(v); }
  bool hasInlineValue() const { return inlineValue_.has_value(); }

 private:
  const std::vector<std::string>& args_;
  size_t next_ = 0;
  std::optional<std::string> inlineValue_;
};

// Returns the position of text in names. Callers cast it to an enum, so the names must be listed
// in the order of the enumerators.
int choice(const std::string& option, const std::string& text, const std::vector<std::string>& names) {
  for (size_t k = 0; k < names.size(); ++k)
    if (text == names[k]) return static_cast<int>(k);
  std::string list;
  for (const std::string& name : names) {
    if (!list.empty()) list += '|';
    list += name;
  }
  throw UsageError(option + ": \"" + text + "\" is not one of " + list);
}

// "I/N": tile I of N. Whether the numbers make a tile is the options'
// check's business.
void readTile(const std::string& text, RenderOptions& options) {
  const size_t slash = text.find('/');
  int index = 0, count = 0;
  try {
    // Thrown only to reach the handler below, so that a missing slash and an unreadable number
    // give the same message.
    if (slash == std::string::npos) throw OptionError("");
    const IntRange any{"--tile", 0, kLargestTileCount};
    index = parseIntInRange(any, text.substr(0, slash));
    count = parseIntInRange(any, text.substr(slash + 1));
  } catch (const OptionError&) {
    throw UsageError("--tile: \"" + text + "\" is not I/N, tile I of N tiles (1 <= I <= N <= " +
                     std::to_string(kLargestTileCount) + ")");
  }
  // Both numbers were read with 0 allowed, so the lower bound is enforced here: "0/4" and "5/4"
  // are refused, "4/4" is the last tile accepted.
  if (count < 1 || index < 1 || index > count)
    throw UsageError("--tile: \"" + text + "\" is not I/N, tile I of N tiles (1 <= I <= N <= " +
                     std::to_string(kLargestTileCount) + ")");
  options.tileIndex = index;
  options.tileCount = count;
}

// Reads the value of one table entry; a text that is no value of its kind
// is reported under the flag the user typed.
void readValue(const UserOption& option, const std::string& text, StitchOptions& options) {
  try {
    readOptionText(option, text, options);
  } catch (const OptionError& e) {
    // The message may start with the option's name; only that prefix is exchanged for the flag. A
    // message that starts otherwise is passed on unchanged.
    const std::string message = e.what();
    const std::string name = option.name;
    throw UsageError(message.rfind(name, 0) == 0 ? option.flag + message.substr(name.size()) : message);
  }
}

// The entry a flag sets, and whether it is a switch's off flag.
const UserOption* optionForFlag(const std::string& arg, bool* off) {
  // The first matching entry wins. Several entries may share one flag, and the caller collects the
  // others itself. When nothing matches, off keeps its old value.
  for (const UserOption& option : userOptions()) {
    if (option.flag && arg == option.flag) {
      *off = false;
      return &option;
    }
    if (option.offFlag && arg == option.offFlag) {
      *off = true;
      return &option;
    }
  }
  return nullptr;
}

// Stands for a space the help must not break at.
constexpr char kUnbroken = '\x01';

// One option of the help: the flags in a column of 21, the text beside
// them, wrapped at 79 columns.
std::string helpLine(const std::string& flags, const std::string& text) {
  // Two leading spaces and the column of 21 put the text at column 23.
  constexpr size_t kIndent = 23;
  constexpr size_t kWidth = 79;
  std::string out = "  " + flags;
  // At least two spaces must separate flags and text: 19 characters of flags make 21 with the
  // margin and get two spaces, while 20 characters move the text to a line of its own.
  if (out.size() < kIndent - 1)
    out.append(kIndent - out.size(), ' ');
  else
    out += "\n" + std::string(kIndent, ' ');
  size_t column = kIndent;
  std::istringstream words(text);
  std::string word;
  bool first = true;
  while (words >> word) {
    // The 1 is the space before the word. At column 70 a word of 8 ends exactly at 79 and stays,
    // one of 9 wraps. The first word of a line is never wrapped, so an overlong word runs past the
    // margin instead of leaving a blank line.
    if (!first && column + 1 + word.size() > kWidth) {
      out += "\n" + std::string(kIndent, ' ');
      column = kIndent;
      first = true;
    }
    if (!first) {
      out += ' ';
      ++column;
    }
    // Spaces come back only now, after the stream has split the text and the width was tested; the
    // exchange keeps the word's length.
    for (char& c : word)
      if (c == kUnbroken) c = ' ';
    out += word;
    column += word.size();
    first = false;
  }
  return out + "\n";
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args, const StitchOptions& defaults) {
  CommandLine line;
  line.options = defaults;
  // Typing a value selects its choice as in the desktop dialog (a width
  // the width, a crop angle clears automatic crop). The weak ones (a
  // blending value selects multi-band, a gain value switches gain on) give
  // way to an explicit choice anywhere on the line.
  std::set<std::string> chosen;
  // Options whose implied setting waits until all explicit choices are known.
  std::vector<const UserOption*> weak;

  Arguments in(args);
  bool optionsEnded = false;
  while (!in.done()) {
    std::string arg = in.take();
    // A lone "-" and an empty argument count as inputs, as does everything after "--", which lets
    // a file name begin with a dash.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      line.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Splits at the first "=", so "--report=a=b.json" gives the value "a=b.json". Short flags are
    // not split.
    const size_t equals = arg.find('=');
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      in.setInlineValue(arg.substr(equals + 1));
      arg = arg.substr(0, equals);
    }
    // Remembered before value() clears it, for the checks that refuse an inline value further
    // down.
    const bool inlineValue = in.hasInlineValue();
    bool takesValue = true;

    bool off = false;
    if (const UserOption* option = optionForFlag(arg, &off)) {
      chosen.insert(option->control);
      std::vector<const UserOption*> parts;
      for (const UserOption& other : userOptions())
        if (other.flag && arg == other.flag) parts.push_back(&other);
      if (option->kind == OptionKind::Switch) {
        option->set(line.options, off ? 0.0 : 1.0);
        takesValue = false;
      } else if (parts.size() > 1) {
        // One flag for several values: --crop TMIN TMAX PMIN PMAX.
        const char* const counts[] = {"no", "one", "two", "three", "four", "five", "six"};
        std::string takes = arg + " takes " + (parts.size() < 7 ? counts[parts.size()] : "several") + " values: " + arg;
        for (const UserOption* part : parts) takes += std::string(" ") + part->valueName;
        if (inlineValue) throw UsageError(takes);
        // Values are assigned in table order, so the entries sharing a flag must stand in the
        // order the user types them.
        for (const UserOption* part : parts) {
          if (in.done()) throw UsageError(takes + " (degrees)");
          readValue(*part, in.take(), line.options);
        }
      } else {
        readValue(*option, in.value(arg), line.options);
      }
      if (option->implies) {
        if (option->impliedWeak) {
          weak.push_back(option);
        } else {
          // Applied immediately, so a later option on the line can still overwrite it. Recording
          // the control as chosen keeps weak implications from undoing it.
          findOptionByControl(option->implies)->set(line.options, option->impliedValue);
          chosen.insert(option->implies);
        }
      }
    } else if (arg == "--log") {
      // The list has to follow the order of LogDestination, since the index is cast to it.
      line.settings.logDestination =
          static_cast<LogDestination>(choice(arg, in.value(arg), {"console", "file", "none"}));
    } else if (arg == "--output-dir") {
      line.settings.outputDir = in.value(arg);
      if (line.settings.outputDir.empty()) throw UsageError("--output-dir: the folder name is empty");
    } else if (arg == "--report") {
      line.reportPath = in.value(arg);
      if (line.reportPath.empty()) throw UsageError("--report: the file name is empty");
    } else if (arg == "--cameras-only") {
      line.camerasOnly = true;
      takesValue = false;
    } else if (arg == "--rerender") {
      line.rerender = true;
      takesValue = false;
    } else if (arg == "--strict") {
      line.settings.strict = true;
      takesValue = false;
    } else if (arg == "--open") {
      line.open = true;
      takesValue = false;
    } else if (arg == "--tile") {
      readTile(in.value(arg), line.options.renderOptions);
    } else if (arg == "--assemble") {
      line.assemble = true;
      takesValue = false;
    } else if (arg == "--tile-gains") {
      line.tileGains = true;
      takesValue = false;
    } else if (arg == "--help" || arg == "-h") {
      // Parsing goes on after this flag, so a mistake elsewhere on the line is still reported as
      // an error.
      line.help = true;
      takesValue = false;
    } else if (arg == "--version") {
      line.version = true;
      takesValue = false;
    } else {
      throw UsageError("unknown option " + arg);
    }
    // Besides telling the user, this stops an unused inline value from staying in the cursor and
    // going to the next option that asks for one.
    if (!takesValue && inlineValue) throw UsageError("option " + arg + " takes no value");
  }
  // Runs after the loop so that position does not matter: an explicit choice wins whether typed
  // before or after the weak option. Weak options do not block each other; of two that imply the
  // same control, the later one counts.
  for (const UserOption* option : weak)
    if (!chosen.count(option->implies)) findOptionByControl(option->implies)->set(line.options, option->impliedValue);
  // Tiles are TIFF files; only a format typed on the line can refuse that.
  if (line.options.renderOptions.tileCount > 0 && !chosen.count("outputFormat"))
    line.options.renderOptions.outputFormat = OutputFormat::Tiff;

  // The same check as the dialog's OK and the stitch job's, with the flag
  // that set the option at fault.
  if (const std::string why = line.options.Check(); !why.empty()) {
    // The flag is added only when the message can be traced to an option that has one.
    const UserOption* option = findOptionForMessage(why);
    throw UsageError(option && option->flag ? why + " (" + option->flag + ")" : why);
  }
  return line;
}

// Pass the same defaults as to parseCommandLine, or the help shows values that a run does not use.
std::string usageText(const StitchOptions& defaults) {
  std::string out =
      "Usage: seamwright-cli [options] IMAGE.jpg IMAGE.jpg...\n"
      "       seamwright-cli [options] pano.txt\n"
      "\n"
      "Builds a panorama from overlapping JPEG photographs given in any order (names\n"
      "must contain .jpg or .JPG; pano.jpg and unreadable files are skipped), or\n"
      "renders again the cameras of a description file written by an earlier run.\n"
      "Writes pano.jpg and pano.txt into the output folder.\n"
      "\n";
  // A heading is printed whenever the section changes, so rows of one section must be adjacent or
  // its heading appears again.
  std::string section;
  for (const FlagRow& row : flagRows(defaults)) {
    const UserOption& option = *row.option;
    if (section != option.section) {
      section = option.section;
      out += section + "\n";
    }
    std::string text = option.help ? option.help : "";
    if (!row.choices.empty()) {
      if (!text.empty()) text += ' ';
      text += row.choices;
    }
    if (option.showRange) text += ", " + shownNumber(option.min) + ".." + shownNumber(option.max);
    // The default and its note stay together on one line.
    std::string shown = "(default " + row.shown;
    if (option.note) shown.append("; ").append(option.note);
    shown += ")";
    for (char& c : shown)
      if (c == ' ') c = kUnbroken;
    text += " " + shown;
    out += helpLine(row.flags + row.values, text);
  }
  // These flags are not in the table: their text is wrapped by hand to the columns of helpLine and
  // must be kept in step with the branches of parseCommandLine.
  out +=
      "  --output-dir DIR     folder for pano.jpg, pano.txt and log.txt (default: the\n"
      "                       current folder)\n"
      "  --log WHERE          console|file|none: the log on standard output, in\n"
      "                       log.txt in the output folder, or nowhere (default none)\n"
      "  --cameras-only       find and orient the cameras, write pano.txt only\n"
      "  --rerender           render once more from the stored cameras afterwards\n"
      "  --strict             a photograph decoded only with a warning (cut short,\n"
      "                       corrupt data) is an error instead of a logged warning\n"
      "  --open               open pano.jpg in the desktop's viewer (xdg-open)\n"
      "  --report FILE        write the run report (panoramas made, photographs left\n"
      "                       out and why) to FILE as JSON\n"
      "  --tile I/N           render only tile I of N (horizontal strips of whole\n"
      "                       rows of render blocks) of a description into\n"
      "                       pano.tile-I.tif; nothing else is written\n"
      "  --assemble           join the tile files given (pano.tile-*.tif) into\n"
      "                       pano.tif, identical to a render in one piece\n"
      "  --tile-gains         with --gain: compute the gains of a description once,\n"
      "                       into pano.gains.txt beside pano.txt, for every tile\n"
      "                       to use; nothing else is written\n"
      "  --help               this text\n"
      "  --version            the program's version\n"
      "\n"
      "Values outside an option's range, numbers that are not finite, and\n"
      "sigmas, scales and memory of 0 or less are refused before anything runs.\n"
      "\n"
      "Exit status: 0 when the panorama (with --cameras-only the description) was\n"
      "written, 1 when no image matches were found, 2 for bad usage or an input or\n"
      "output that cannot be used.\n";
  return out;
}

}  // namespace sw
