/*
 * Drives the options dialog through its real controls, found by object name, and checks what it
 * shows, what OK stores and what it refuses. The usual path is to build the dialog from a
 * StitchOptions, type or click, press OK, then read result() and options() back, while a
 * RecordingSink collects the messages. The option table links a control to its name, flag and
 * label, which lets one test feed the same bad values to the command line and compare the
 * refusals. A fixture then opens the dialog through the main window, where the stitcher's
 * fullRunRequired flag and the status text matter too. The last tests cover the translated texts.
 */
#include "frontend/options_dlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>
#include <functional>
#include <set>

#include "cli/command_line.h"
#include "frontend/option_labels.h"
#include "frontend/seamwright_dlg.h"
#include "frontend_test_support.h"
#include "pipeline/option_table.h"

namespace sw {
namespace {

using test::child;
using test::RecordingSink;

// Tries a combo box first and a plain line edit second, so a test can name a field without knowing
// its kind. For an editable combo box currentText() is the text in its edit part, so typed text is
// seen as well as a list choice. A name that matches neither throws, which fails the test.
QString shownText(const COptionsDlg& dialog, const char* name) {
  if (auto* combo = dialog.findChild<QComboBox*>(QString::fromLatin1(name))) return combo->currentText();
  if (auto* edit = dialog.findChild<QLineEdit*>(QString::fromLatin1(name))) return edit->text();
  throw std::runtime_error(std::string("no text control named ") + name);
}

// QAbstractButton is the common base of radio buttons and check boxes, so one helper reads both.
bool isChecked(const COptionsDlg& dialog, const char* name) { return child<QAbstractButton>(dialog, name)->isChecked(); }

// Replaces the whole text of a field as a user would: select all, type.
void typeInto(QWidget* field, const QString& text) {
  QLineEdit* edit = qobject_cast<QLineEdit*>(field);
  // A combo box takes its keys in an inner line edit. lineEdit() is null when the box is not
  // editable, which the assertion below turns into a failure.
  if (auto* combo = qobject_cast<QComboBox*>(field)) edit = combo->lineEdit();
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  edit->selectAll();
  // The explicit Delete matters when text is empty: keyClicks then sends nothing, and without this
  // key the old value would stay. Real key events are used because setText() would bypass the
  // validator and would not emit textEdited.
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

// Looks the field up as a plain QWidget, so the same call serves line edits and combo boxes.
void typeInto(const COptionsDlg& dialog, const char* name, const QString& text) {
  typeInto(child<QWidget>(dialog, name), text);
}

// click() runs the button's handlers before it returns, and the dialogs are opened with show()
// rather than exec(), so a test can read result() and options() on the next line.
void clickOk(COptionsDlg& dialog) { child<QPushButton>(dialog, "okButton")->click(); }

// The second constructor argument selects degrees, which is why the angles below read -180 to 180
// and -90 to 90 although they are stored in radians.
TEST(OptionsDialog, FreshStartShowsTheDefaults) {
  RecordingSink sink;
  const StitchOptions defaults;
  COptionsDlg dialog(defaults, true, sink);
  dialog.show();

  const struct {
    const char* control;
    const char* text;
  } texts[] = {
      {"outputWidth", "1400"}, {"outputHeight", "1400"}, {"outputScale", "10%"},   {"siftScale", "25%"},
      {"siftMinDim", "400"},   {"maxMemory", "0.25"},    {"thetaMin", "-180"},     {"thetaMax", "180"},
      {"phiMin", "-90"},       {"phiMax", "90"},         {"theta", "0"},           {"phi", "0"},
      {"psi", "0"},            {"blendBands", "2"},      {"blendSigma", "5"},      {"ransacAlpha", "10"},
      {"ransacBeta", "0.2"},   {"ransacMaxIterations", "500"}, {"jpegQuality", "75"}, {"gainSigma", "0.1"},
      {"gainMean", "1"},
  };
  for (const auto& expected : texts)
    EXPECT_EQ(shownText(dialog, expected.control), QString::fromLatin1(expected.text)) << expected.control;

  // Of the listed buttons in an exclusive group exactly one is expected on, for example
  // outputSizeMode0 on with modes 1 and 2 off. Other tests lean on these starting states, so a
  // changed default has to be followed there too.
  const struct {
    const char* control;
    bool checked;
  } buttons[] = {
      {"outputSizeMode0", true}, {"outputSizeMode1", false}, {"outputSizeMode2", false}, {"blendMode0", false},
      {"blendMode1", false},     {"blendMode2", true},       {"imageRotation0", true},   {"imageRotation3", false},
      {"siftSizeMode0", true},   {"siftSizeMode1", false},   {"autoStraighten", true},   {"autoCrop", true},
      {"gainCompensation", false}, {"refineCameras", false}, {"ignoreExif", false},
      {"sharedFocal", false},
  };
  for (const auto& expected : buttons) EXPECT_EQ(isChecked(dialog, expected.control), expected.checked) << expected.control;
  EXPECT_TRUE(sink.messages.isEmpty());
}

TEST(OptionsDialog, ListsHoldTheirFixedEntries) {
  RecordingSink sink;
  COptionsDlg dialog(StitchOptions{}, true, sink);
  // Collects the entries and also checks that the box can be edited, since values outside the
  // list, such as 5%, have to be typed.
  const auto entries = [&](const char* name) {
    QStringList items;
    auto* combo = child<QComboBox>(dialog, name);
    EXPECT_TRUE(combo->isEditable()) << name;
    for (int k = 0; k < combo->count(); ++k) items.append(combo->itemText(k));
    return items;
  };
  const QStringList percents = {"100%", "50%", "25%", "10%"};
  EXPECT_EQ(entries("outputScale"), percents);
  EXPECT_EQ(entries("siftScale"), percents);
  EXPECT_EQ(entries("maxMemory"), QStringList({"2.0", "1.0", "0.5", "0.25", "0.1"}));
}

// OK without touching anything must give back exactly what was shown, and
// showing the result again must look the same: otherwise every visit to
// the dialog would drift the options (and possibly force a full run).
TEST(OptionsDialog, OkWithoutEditsKeepsEveryValue) {
  // The values are chosen to differ from the defaults or to be awkward to show: 0.3 radians is
  // about 17.1887 degrees, and 2147483648 bytes is 2 GB, one more than a signed 32-bit integer can
  // hold.
  RecordingSink sink;
  StitchOptions options;
  options.renderOptions.theta = 0.3f;
  options.renderOptions.phiMin = -1.0f;
  options.featureOptions.siftScale = 0.5f;
  options.ransacOptions.ransacBeta = 0.3f;
  options.maxMemory = 2147483648u;
  COptionsDlg dialog(options, true, sink);
  dialog.show();
  clickOk(dialog);
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  const StitchOptions& after = dialog.options();
  // Exact comparison is intended here: a float that came back one bit off would count as a changed
  // option.
  EXPECT_EQ(after.renderOptions.thetaMin, options.renderOptions.thetaMin);
  EXPECT_EQ(after.renderOptions.thetaMax, options.renderOptions.thetaMax);
  EXPECT_EQ(after.renderOptions.phiMax, options.renderOptions.phiMax);
  EXPECT_EQ(after.featureOptions.siftScale, options.featureOptions.siftScale);
  EXPECT_EQ(after.ransacOptions.ransacBeta, options.ransacOptions.ransacBeta);
  EXPECT_EQ(after.ransacOptions.ransacAlpha, options.ransacOptions.ransacAlpha);
  EXPECT_EQ(after.renderOptions.outputScale, options.renderOptions.outputScale);
  EXPECT_EQ(after.maxMemory, options.maxMemory);
  EXPECT_EQ(after.renderOptions.gainSigma, options.renderOptions.gainSigma);
  // These two angles are not round numbers in degrees, so the way through the displayed text may
  // cost the last bits. A tolerance is allowed for them only.
  EXPECT_NEAR(after.renderOptions.theta, 0.3f, 1e-6f);
  EXPECT_NEAR(after.renderOptions.phiMin, -1.0f, 1e-6f);

  // Fills a second dialog from the stored result. Equal texts show that opening and accepting
  // again starts from the same place, even where the stored angle moved within the tolerance.
  COptionsDlg again(after, true, sink);
  for (const char* name : {"theta", "phiMin", "thetaMin", "siftScale", "ransacBeta", "maxMemory", "gainSigma"})
    EXPECT_EQ(shownText(again, name), shownText(dialog, name)) << name;
  EXPECT_TRUE(sink.messages.isEmpty());
}

// Each row types one text and checks the one stored field it should reach. Memory is counted in
// units of 1073741824 bytes: 2.0 gives 2147483648, and 0.1 gives 107374182.4, stored as 107374182.
// Percentages are stored as fractions, with or without the sign: 50 gives 0.5 and 5% gives 0.05.
// Degrees become radians, so 90 gives 1.5707964.
TEST(OptionsDialog, ConvertsTypedValuesIntoStoredOnes) {
  const struct {
    const char* control;
    const char* typed;
    std::function<void(const StitchOptions&)> check;
  } cases[] = {
      {"maxMemory", "2.0", [](const StitchOptions& o) { EXPECT_EQ(o.maxMemory, 2147483648u); }},
      {"maxMemory", "0.1", [](const StitchOptions& o) { EXPECT_EQ(o.maxMemory, 107374182u); }},
      {"phiMax", "90", [](const StitchOptions& o) { EXPECT_EQ(o.renderOptions.phiMax, 1.5707964f); }},
      {"theta", "-45", [](const StitchOptions& o) { EXPECT_FLOAT_EQ(o.renderOptions.theta, -0.78539819f); }},
      {"outputScale", "50", [](const StitchOptions& o) { EXPECT_FLOAT_EQ(o.renderOptions.outputScale, 0.5f); }},
      {"siftScale", "5%", [](const StitchOptions& o) { EXPECT_FLOAT_EQ(o.featureOptions.siftScale, 0.05f); }},
      // One character is too short to read: the stored value stays.
      {"siftScale", "5", [](const StitchOptions& o) { EXPECT_EQ(o.featureOptions.siftScale, 0.25f); }},
      {"ransacBeta", " 0.3 ", [](const StitchOptions& o) { EXPECT_EQ(o.ransacOptions.ransacBeta, 0.3f); }},
      {"jpegQuality", "100", [](const StitchOptions& o) { EXPECT_EQ(o.renderOptions.jpegQuality, 100); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " <- \"" + c.typed + "\"");
    // A new sink and dialog for each row keep an earlier value or message from leaking into the
    // next check.
    RecordingSink sink;
    COptionsDlg dialog(StitchOptions{}, true, sink);
    dialog.show();
    typeInto(dialog, c.control, QString::fromLatin1(c.typed));
    clickOk(dialog);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(sink.messages.isEmpty()) << sink.messages.join("; ").toStdString();
    c.check(dialog.options());
  }
}

// The camera boxes show the stored choice and OK stores the ticked one,
// both ways.
TEST(OptionsDialog, CameraBoxesRoundTrip) {
  // The member pointer lets one loop read and write either flag of BundleOptions, so a further
  // camera box needs only another row.
  const struct {
    const char* control;
    bool BundleOptions::*field;
  } boxes[] = {{"refineCameras", &BundleOptions::refine}, {"sharedFocal", &BundleOptions::sharedFocal}};
  for (const auto& box : boxes)
    for (const bool stored : {false, true}) {
      SCOPED_TRACE(box.control);
      StitchOptions options;
      options.bundleOptions.*box.field = stored;
      RecordingSink sink;
      COptionsDlg dialog(options, true, sink);
      dialog.show();
      EXPECT_EQ(isChecked(dialog, box.control), stored);
      // One click flips the box from whatever was stored, so both directions are covered by
      // running with stored false and true.
      child<QAbstractButton>(dialog, box.control)->click();
      clickOk(dialog);
      EXPECT_EQ(dialog.options().bundleOptions.*box.field, !stored);
    }
}

// The EXIF box shows the stored choice and OK stores the ticked one, both
// ways; ticked means the tags are ignored.
TEST(OptionsDialog, IgnoreExifBoxRoundTrips) {
  for (const bool applied : {true, false}) {
    StitchOptions options;
    options.featureOptions.applyExifOrientation = applied;
    RecordingSink sink;
    COptionsDlg dialog(options, true, sink);
    dialog.show();
    // The box is the inverse of the stored flag. With applied true it starts clear, the click
    // ticks it, and OK must store false.
    EXPECT_EQ(isChecked(dialog, "ignoreExif"), !applied);
    child<QAbstractButton>(dialog, "ignoreExif")->click();
    clickOk(dialog);
    EXPECT_EQ(dialog.options().featureOptions.applyExifOrientation, !applied);
  }
}

// The typed 2.0 comes back as 2.00, which is not one of the list's fixed entries. The text must
// therefore be formatted from the stored byte count and not picked from the list. The second
// dialog is not shown, so its fields have to be filled by the constructor.
TEST(OptionsDialog, StoredMemoryIsShownWithTwoDigits) {
  RecordingSink sink;
  COptionsDlg first(StitchOptions{}, true, sink);
  first.show();
  typeInto(first, "maxMemory", "2.0");
  clickOk(first);
  COptionsDlg second(first.options(), true, sink);
  EXPECT_EQ(shownText(second, "maxMemory"), "2.00");
}

// With degrees off, the stored 1.5707964 is shown as 1.5708 and typed angles are taken as they
// stand. 0.5 has an exact float value, so the result can be compared for equality.
TEST(OptionsDialog, AnglesInRadiansWhenDegreesAreOff) {
  RecordingSink sink;
  COptionsDlg dialog(StitchOptions{}, false, sink);
  dialog.show();
  EXPECT_EQ(shownText(dialog, "phiMax"), "1.5708");
  typeInto(dialog, "theta", "0.5");
  clickOk(dialog);
  EXPECT_EQ(dialog.options().renderOptions.theta, 0.5f);
}

// Typing selects the choice the field belongs to. Each case starts from
// options where the affected button shows the opposite state.
TEST(OptionsDialog, TypingSelectsTheChoiceItBelongsTo) {
  // Rows with an empty start function rely on the defaults already being the opposite state: width
  // mode, automatic crop on and gain compensation off. The other rows first move the choice away,
  // because their button is the default one.
  const struct {
    const char* field;
    std::function<void(StitchOptions&)> start;
    const char* button;
    bool checked;
  } cases[] = {
      {"outputWidth", [](StitchOptions& o) { o.renderOptions.outputSizeMode = OutputSizeMode::Scale; }, "outputSizeMode0", true},
      {"outputHeight", [](StitchOptions&) {}, "outputSizeMode1", true},
      {"outputScale", [](StitchOptions&) {}, "outputSizeMode2", true},
      {"blendBands", [](StitchOptions& o) { o.renderOptions.blendMode = BlendMode::None; }, "blendMode2", true},
      {"blendSigma", [](StitchOptions& o) { o.renderOptions.blendMode = BlendMode::Linear; }, "blendMode2", true},
      {"siftMinDim", [](StitchOptions& o) { o.featureOptions.siftSizeMode = SiftSizeMode::Scale; }, "siftSizeMode0", true},
      {"siftScale", [](StitchOptions&) {}, "siftSizeMode1", true},
      {"thetaMin", [](StitchOptions&) {}, "autoCrop", false},
      {"thetaMax", [](StitchOptions&) {}, "autoCrop", false},
      {"phiMin", [](StitchOptions&) {}, "autoCrop", false},
      {"phiMax", [](StitchOptions&) {}, "autoCrop", false},
      {"gainSigma", [](StitchOptions&) {}, "gainCompensation", true},
      {"gainMean", [](StitchOptions&) {}, "gainCompensation", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    StitchOptions options;
    c.start(options);
    RecordingSink sink;
    COptionsDlg dialog(options, true, sink);
    dialog.show();
    // Without this check a row whose button already had the expected state would pass even if
    // typing did nothing.
    ASSERT_NE(isChecked(dialog, c.button), c.checked) << "the case must start from the opposite state";
    // OK is not pressed, so it does not matter whether 3 would be accepted for the field; only the
    // effect of typing counts.
    typeInto(dialog, c.field, "3");
    EXPECT_EQ(isChecked(dialog, c.button), c.checked);
  }
}

// The counterpart of the test above: these three fields belong to no choice, so the default
// buttons must all stay as they were after typing.
TEST(OptionsDialog, TypingTouchesNoOtherChoice) {
  RecordingSink sink;
  COptionsDlg dialog(StitchOptions{}, true, sink);
  dialog.show();
  typeInto(dialog, "theta", "10");
  typeInto(dialog, "ransacBeta", "0.3");
  typeInto(dialog, "jpegQuality", "90");
  for (const char* name : {"outputSizeMode0", "blendMode2", "siftSizeMode0", "autoCrop", "autoStraighten"})
    EXPECT_TRUE(isChecked(dialog, name)) << name;
  EXPECT_FALSE(isChecked(dialog, "gainCompensation"));
}

// Moving through the list with the arrow keys changes the text without typing any characters, so
// it is a separate route to the scale button from the one tested above.
TEST(OptionsDialog, ChoosingFiftyPercentSelectsTheScaleButton) {
  RecordingSink sink;
  COptionsDlg dialog(StitchOptions{}, true, sink);
  dialog.show();
  auto* combo = child<QComboBox>(dialog, "outputScale");
  combo->setFocus();
  // From "10%", the list entries above are "25%" and then "50%".
  QTest::keyClick(combo, Qt::Key_Up);
  QTest::keyClick(combo, Qt::Key_Up);
  // Confirms that the keys moved the list from entry 3 to entry 1 before the buttons are judged;
  // otherwise a failure below could come from the wrong entry.
  ASSERT_EQ(combo->currentText(), "50%");
  EXPECT_TRUE(isChecked(dialog, "outputSizeMode2"));
  EXPECT_FALSE(isChecked(dialog, "outputSizeMode0"));
  clickOk(dialog);
  EXPECT_EQ(dialog.options().renderOptions.outputSizeMode, OutputSizeMode::Scale);
  EXPECT_FLOAT_EQ(dialog.options().renderOptions.outputScale, 0.5f);
}

TEST(OptionsDialog, DigitsOnlyFieldsRejectOtherKeys) {
  RecordingSink sink;
  COptionsDlg dialog(StitchOptions{}, true, sink);
  dialog.show();
  for (const char* name : {"outputWidth", "outputHeight", "ransacMaxIterations", "jpegQuality"}) {
    typeInto(dialog, name, "-1a2.5");
    EXPECT_EQ(shownText(dialog, name), "125") << name;
  }
}

// A refused value keeps the dialog open, names what is allowed and leaves
// every option as it was.
TEST(OptionsDialog, RefusesValuesOutsideTheirRange) {
  const struct {
    const char* field;
    const char* typed;
    const char* message;
  } cases[] = {
      {"blendBands", "1", "between 2 and 100000"},
      {"jpegQuality", "101", "between 0 and 100"},
      {"outputWidth", "100001", "between 2 and 100000"},
      {"siftMinDim", "-5", "between 16 and 100000"},
      {"outputHeight", "", "Output height"},
      {"blendSigma", "abc", "Blending sigma"},
      {"gainMean", "1e39", "Gain mean"},  // finite as a double, infinite as a float
      {"phiMin", "", "Phi min"},
      {"maxMemory", "4.0", "Memory"},
      // A text without a number reads as 0%, which no panorama can be.
      {"outputScale", "abc", "Output scale: 0% must be greater than 0%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- \"" + c.typed + "\"");
    RecordingSink sink;
    COptionsDlg dialog(StitchOptions{}, true, sink);
    dialog.show();
    // A valid edit goes in before the bad one. If OK stored fields one at a time, beta would
    // already be 0.5 when the bad value was met; it must still be 0.2, so the options change all
    // together or not at all.
    typeInto(dialog, "ransacBeta", "0.5");
    typeInto(dialog, c.field, QString::fromLatin1(c.typed));
    clickOk(dialog);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // Must be an ASSERT, because the next line reads the first message.
    ASSERT_EQ(sink.messages.size(), 1);
    EXPECT_TRUE(sink.messages[0].contains(QString::fromLatin1(c.message))) << sink.messages[0].toStdString();
    EXPECT_EQ(dialog.options().ransacOptions.ransacBeta, 0.2f);
    EXPECT_EQ(dialog.options().renderOptions.blendBands, 2);
  }
}

// Every option that takes a value, fed a value no stage can use, through
// both front ends: each refuses it naming the option, with the same
// message when the check refuses it, and nothing changes.
TEST(OptionsDialog, RefusesBadValuesAsTheCommandLineDoes) {
  // Several rows fail for less obvious reasons. 1e39 is finite as a double but becomes infinite as
  // a float. 500 blending bands lie within 2 to 100000 and are refused only in combination with
  // sigma 5. 200 for thetaMin is refused because it is not below the default thetaMax of 180.
  const struct {
    const char* control;
    const char* typed;
    const char* message;  // part of the dialog's message
    bool checked;         // refused by the check (not unreadable text)
  } cases[] = {
      {"outputWidth", "100001", "Output width: 100001 must be between 2 and 100000", true},
      {"outputWidth", "", "Output width: \"\" is not a whole number", false},
      {"outputHeight", "99999999999", "Output height: \"99999999999\" is too large", false},
      {"outputScale", "0%", "Output scale: 0% must be greater than 0%", true},
      {"outputScale", "1e9%", "Output scale: 1000000000% must be at most 100000%", true},
      {"blendBands", "-4", "Blending bands: -4 must be between 2 and 100000", true},
      {"blendBands", "500", "Blending bands: 500 with Blending sigma 5 gives a blending margin of 7500 pixels", true},
      {"blendSigma", "-5", "Blending sigma: -5 must be greater than 0", true},
      {"blendSigma", "0", "Blending sigma: 0 must be greater than 0", true},
      {"blendSigma", "1e39", "Blending sigma: inf must be a finite number", true},
      {"blendSigma", "", "Blending sigma: \"\" is not a number", false},
      {"gainSigma", "0", "Gain sigma: 0 must be greater than 0", true},
      {"gainMean", "-1", "Gain mean: -1 must be greater than 0", true},
      {"thetaMin", "200", "must be less than Theta max (180 degrees)", true},
      {"thetaMax", "-1e39", "Theta max: -inf degrees must be a finite number", true},
      {"phiMin", "", "Phi min: \"\" is not a number", false},
      {"phiMax", "1000", "must be between -360 degrees and 360 degrees", true},
      {"theta", "1e39", "Theta: inf degrees must be a finite number", true},
      {"phi", "", "Phi: \"\" is not a number", false},
      {"psi", "nan", "Psi: \"nan\" is not a number", false},
      {"siftMinDim", "-5", "Feature image min dim: -5 must be between 16 and 100000", true},
      {"siftScale", "0%", "Feature image scale: 0% must be greater than 0%", true},
      {"ransacAlpha", "-1", "Alpha: -1 must be between 0 and 100000", true},
      {"ransacAlpha", "", "Alpha: \"\" is not a number", false},
      {"ransacBeta", "1e39", "Beta: inf must be a finite number", true},
      {"ransacMaxIterations", "100001", "Max iterations: 100001 must be between 0 and 100000", true},
      {"maxMemory", "0", "Memory (GB): 0 must be greater than 0", true},
      // The dialog reads a text without a number as 0 GB; the command line
      // wants a number.
      {"maxMemory", "", "Memory (GB): 0 must be greater than 0", false},
      {"maxMemory", "5", "Memory (GB): \"5\" must be between 0 and 3.99", false},
      {"jpegQuality", "101", "JPEG quality: 101 must be between 0 and 100", true},
      {"jpegQuality", "", "JPEG quality: \"\" is not a whole number", false},
      {"threads", "257", "Threads: 257 must be between 0 and 256", true},
  };
  const StitchOptions defaults;
  // Remembers which controls had a row, for the completeness check after the loop.
  std::set<std::string> covered;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " <- \"" + c.typed + "\"");
    // Supplies the name the dialog's message must start with and the flag for the command line. A
    // control listed above needs a flag in the option table, since the code below builds a string
    // from it without a null check.
    const UserOption* option = findOptionByControl(c.control);
    ASSERT_NE(option, nullptr);
    covered.insert(c.control);

    RecordingSink sink;
    COptionsDlg dialog(defaults, true, sink);
    dialog.show();
    typeInto(dialog, c.control, QString::fromLatin1(c.typed));
    clickOk(dialog);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(sink.messages.size(), 1);
    const std::string shown = sink.messages[0].toStdString();
    EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
    // rfind with position 0 can match only at the start, so this is a starts-with test.
    EXPECT_EQ(shown.rfind(option->name, 0), 0u) << shown;
    // Compares through the table's own getters, so an option added to the table is covered here
    // without further work.
    for (const UserOption& other : userOptions())
      EXPECT_EQ(other.get(dialog.options()), other.get(defaults)) << other.name << " changed";
    QWidget* focused = dialog.focusWidget();
    QWidget* control = child<QWidget>(dialog, c.control);
    // In a combo box the focus sits on the inner line edit, whose parent is the box, so either the
    // control itself or a child of it counts as focused.
    EXPECT_TRUE(focused == control || (focused && focused->parentWidget() == control));

    // The command line: the same value in place of the default.
    std::vector<std::string> args;
    // Options that share the --crop flag are passed as separate words after it, in table order.
    // The one under test gets the typed text and the others their defaults, so for thetaMin only
    // the first limit is replaced by 200 and nothing else can be the cause of the refusal.
    if (std::string(option->flag) == "--crop") {
      args.push_back("--crop");
      for (const UserOption& part : userOptions())
        if (part.flag && std::string(part.flag) == "--crop")
          args.push_back(part.control == option->control ? c.typed : shownValue(part, defaults));
    } else {
      // Joining flag and value with an equals sign keeps an empty value, or one with a leading
      // minus such as -4, attached to its flag.
      args.push_back(std::string(option->flag) + "=" + c.typed);
    }
    // Two photograph names complete the command, leaving the bad value as the thing to refuse.
    args.insert(args.end(), {"a.jpg", "b.jpg"});
    try {
      parseCommandLine(args);
      ADD_FAILURE() << "the command line accepted it";
    } catch (const UsageError& e) {
      const std::string message = e.what();
      // A value refused by the check must give the dialog's message followed by the flag in
      // brackets. Unreadable text is worded by each front end itself, so there the message need
      // only start with the flag and quote what was typed.
      if (c.checked) {
        EXPECT_EQ(message, shown + " (" + option->flag + ")");
      } else {
        EXPECT_EQ(message.rfind(option->flag, 0), 0u) << message;
        EXPECT_NE(message.find(std::string("\"") + c.typed + "\""), std::string::npos) << message;
      }
    }
  }
  // Makes the table above complete: a new option that takes a value fails here until it gets a
  // row. Switches and choices are skipped because they have no text to type.
  for (const UserOption& option : userOptions())
    if (option.kind != OptionKind::Switch && option.kind != OptionKind::Choice) {
      EXPECT_TRUE(covered.count(option.control)) << option.control << " has no bad value here";
    }
}

// The window's Edit::Options with a scripted dialog in place of the user.
class OptionsThroughWindow : public ::testing::Test {
 protected:
  // Puts the stitcher in the state after a finished job without running one. With images present
  // and no full run pending, a change of the flag or the guidance text must come from the dialog.
  void SetUp() override {
    window.setMessageSink(sink);
    window.stitcher().hasImageSet = true;
    window.stitcher().fullRunRequired = false;
  }
  // Opens Edit::Options, lets edit change the dialog, then presses the
  // button.
  void editOptions(const std::function<void(COptionsDlg&)>& edit, const char* button) {
    window.setDialogRunner([&](QDialog& shown) {
      // Casting to a reference throws if the window opens some other dialog, which fails the test
      // instead of going on with a null pointer.
      auto& dialog = dynamic_cast<COptionsDlg&>(shown);
      dialog.show();
      edit(dialog);
      child<QPushButton>(dialog, button)->click();
      // Hands the window the real outcome of the click. A refused OK leaves the dialog open and
      // its result not Accepted, so the window must not take the options over.
      return dialog.result();
    });
    window.OnEditOptions();
  }
  // Declared before the window, so it is destroyed after it and outlives its use as the window's
  // message sink.
  RecordingSink sink;
  CSeamwrightDlg window;
};

// Mixes typed fields, a radio button and a check box, since each kind of control could reach the
// stitcher's options by its own path.
TEST_F(OptionsThroughWindow, CancelChangesNothing) {
  const QString guidance = window.statusText();
  editOptions(
      [](COptionsDlg& dialog) {
        typeInto(dialog, "ransacBeta", "0.7");
        typeInto(dialog, "outputWidth", "800");
        child<QAbstractButton>(dialog, "blendMode0")->click();
        child<QAbstractButton>(dialog, "autoCrop")->click();
      },
      "cancelButton");
  const StitchOptions defaults;
  const StitchOptions& now = window.stitcher().options;
  EXPECT_EQ(now.ransacOptions.ransacBeta, defaults.ransacOptions.ransacBeta);
  EXPECT_EQ(now.renderOptions.outputWidth, defaults.renderOptions.outputWidth);
  EXPECT_EQ(now.renderOptions.blendMode, defaults.renderOptions.blendMode);
  EXPECT_EQ(now.renderOptions.autoCrop, defaults.renderOptions.autoCrop);
  EXPECT_FALSE(window.stitcher().fullRunRequired);
  EXPECT_EQ(window.statusText(), guidance);
}

// Options for finding features and verifying matches affect the cameras, so changing them calls
// for a full run. Blending, output size, orientation and memory leave the flag clear. The edited
// values must differ from the defaults: 300 for the minimum dimension counts as a change because
// the default is 400.
TEST_F(OptionsThroughWindow, OnlyFeatureAndVerificationChangesRequireAFullRun) {
  const struct {
    const char* what;
    std::function<void(COptionsDlg&)> edit;
    bool fullRun;
  } cases[] = {
      {"beta", [](COptionsDlg& d) { typeInto(d, "ransacBeta", "0.3"); }, true},
      {"alpha", [](COptionsDlg& d) { typeInto(d, "ransacAlpha", "12"); }, true},
      {"iterations", [](COptionsDlg& d) { typeInto(d, "ransacMaxIterations", "600"); }, true},
      {"feature scale", [](COptionsDlg& d) { typeInto(d, "siftScale", "50%"); }, true},
      {"min dim", [](COptionsDlg& d) { typeInto(d, "siftMinDim", "300"); }, true},
      {"blending", [](COptionsDlg& d) { child<QAbstractButton>(d, "blendMode1")->click(); }, false},
      {"output size", [](COptionsDlg& d) { typeInto(d, "outputHeight", "900"); }, false},
      {"orientation", [](COptionsDlg& d) { typeInto(d, "psi", "15"); }, false},
      {"memory", [](COptionsDlg& d) { typeInto(d, "maxMemory", "1.0"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // OK stores into the window that all rows share, so options and flag are reset each time.
    // Otherwise one row's change would become the next row's starting point, and a flag once
    // raised would stay up.
    window.stitcher().options = StitchOptions{};
    window.stitcher().fullRunRequired = false;
    editOptions(c.edit, "okButton");
    EXPECT_EQ(window.stitcher().fullRunRequired, c.fullRun);
    EXPECT_EQ(window.statusText(), "Select Stitch::Start to stitch");
  }
  EXPECT_TRUE(sink.messages.isEmpty());
}

// Changing the blending alone needs no full run, as the test above shows, but one already pending
// must survive it. The dialog may raise the flag and must not overwrite it with the answer for the
// latest change.
TEST_F(OptionsThroughWindow, OkNeverClearsAPendingFullRun) {
  window.stitcher().fullRunRequired = true;
  editOptions([](COptionsDlg& d) { child<QAbstractButton>(d, "blendMode0")->click(); }, "okButton");
  EXPECT_EQ(window.stitcher().options.renderOptions.blendMode, BlendMode::None);
  EXPECT_TRUE(window.stitcher().fullRunRequired);
}

// Undoes the image set from SetUp. The new quality is still stored, but the status text must keep
// pointing to File::Open, because there is nothing to stitch yet.
TEST_F(OptionsThroughWindow, GuidanceWaitsForImages) {
  window.stitcher().hasImageSet = false;
  editOptions([](COptionsDlg& d) { typeInto(d, "jpegQuality", "90"); }, "okButton");
  EXPECT_EQ(window.stitcher().options.renderOptions.jpegQuality, 90);
  EXPECT_EQ(window.statusText(), "Select File::Open to begin");
}

TEST_F(OptionsThroughWindow, RefusedOkLeavesTheOptionsAlone) {
  editOptions(
      [](COptionsDlg& d) {
        typeInto(d, "ransacBeta", "0.9");
        typeInto(d, "blendBands", "1");
        child<QPushButton>(d, "okButton")->click();
      },
      "cancelButton");
  ASSERT_EQ(sink.messages.size(), 1);
  EXPECT_EQ(window.stitcher().options.ransacOptions.ransacBeta, 0.2f);
  EXPECT_EQ(window.stitcher().options.renderOptions.blendBands, 2);
  EXPECT_FALSE(window.stitcher().fullRunRequired);
}

// The dialog's texts in each language: the group titles and the table's
// labels, looked up by the control they belong to.
TEST(OptionsDialogLanguage, LabelsInEachLanguage) {
  const struct {
    QString language;
    QString title;
    QStringList groups;
    QString widthButton, blendNone, autoCrop, rotationClockwise, memoryLabel, ok, cancel;
  } cases[] = {
      {kEnglish,
       "Options",
       {"Output size", "Shading options", "Crop settings", "Matching options", "Orientation settings",
        "Image rotation", "Other options"},
       "Width (pixels)", "None", "Automatic crop", "Clockwise", "System memory (GB)", "OK", "Cancel"},
      {kSimplifiedChinese,
       QStringLiteral("选项"),
       {QStringLiteral("输出大小"), QStringLiteral("着色选项"), QStringLiteral("裁剪设置"), QStringLiteral("匹配选项"),
        QStringLiteral("方位设置"), QStringLiteral("图像旋转"), QStringLiteral("其他选项")},
       QStringLiteral("宽度 (像素)"), QStringLiteral("无"), QStringLiteral("自动裁剪"), QStringLiteral("顺时针"),
       QStringLiteral("系统内存 (Gb)"), QStringLiteral("确定"), QStringLiteral("取消")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language.toStdString());
    // Has to come before the dialog, which takes its texts when it is built. Being declared first
    // it is also destroyed last, so English returns only after the dialog is gone.
    test::LanguageScope language(c.language);
    RecordingSink sink;
    COptionsDlg dialog(StitchOptions(), true, sink);
    EXPECT_EQ(dialog.windowTitle(), c.title);
    QStringList groups;
    for (QGroupBox* box : dialog.findChildren<QGroupBox*>()) groups.append(box->title());
    // Compares whole lists, so a missing, extra or reordered group box fails as well as a wrong
    // title.
    EXPECT_EQ(groups, c.groups);
    EXPECT_EQ(child<QAbstractButton>(dialog, "outputSizeMode0")->text(), c.widthButton);
    EXPECT_EQ(child<QAbstractButton>(dialog, "blendMode0")->text(), c.blendNone);
    EXPECT_EQ(child<QAbstractButton>(dialog, "autoCrop")->text(), c.autoCrop);
    EXPECT_EQ(child<QAbstractButton>(dialog, "imageRotation1")->text(), c.rotationClockwise);
    // The memory label is searched for among all labels by its text, so the test does not depend
    // on an object name for it.
    QStringList labels;
    for (QLabel* label : dialog.findChildren<QLabel*>()) labels.append(label->text());
    EXPECT_TRUE(labels.contains(c.memoryLabel)) << labels.join(" | ").toStdString();
    EXPECT_EQ(child<QPushButton>(dialog, "okButton")->text(), c.ok);
    EXPECT_EQ(child<QPushButton>(dialog, "cancelButton")->text(), c.cancel);
  }
}

// Every label of the option table is in the list the translation tools
// read, so none is left untranslatable.
TEST(OptionsDialogLanguage, EveryTableLabelIsMarkedForTranslation) {
  // Held as strings so that labels are matched by content; two equal literals need not share an
  // address.
  std::set<std::string> marked;
  for (const char* label : translatableOptionLabels()) marked.insert(label);
  for (const UserOption& option : userOptions()) {
    // A label may be null or empty in the table, and such an option has no text of its own to
    // translate. Its choice labels are still checked below.
    if (option.label && *option.label) {
      EXPECT_TRUE(marked.count(option.label)) << option.label;
    }
    for (const char* label : option.choiceLabels) EXPECT_TRUE(marked.count(label)) << label;
  }
}

}  // namespace
}  // namespace sw
