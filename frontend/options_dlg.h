// The Options dialog: every user-settable stitching option in one modal
// dialog, shown with the conversions the command line also uses (percent
// texts, memory in GB, angles in degrees) and read back only when the user
// confirms with OK and every value parses and passes StitchOptions::Check,
// the check the command line and the stitch job make too.
//
// Typing in a field selects the choice it belongs to (a width selects the
// width button, a crop angle clears automatic cropping); filling the
// controls when the dialog opens is not an edit and changes no choice.
//
// Each control's object name is the option field it edits; radio buttons
// carry the field name followed by their index ("blendMode2"), the buttons
// are "okButton" and "cancelButton".
#pragma once

#include <QDialog>
#include <map>
#include <string>

#include "pipeline/option_table.h"
#include "pipeline/stitch_options.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QRadioButton;

namespace sw {

class MessageSink;

class COptionsDlg : public QDialog {
  Q_OBJECT

 public:
  // Fills the controls from options. With anglesInDegrees the crop and
  // orientation angles are shown and read in degrees. Refused values are
  // reported through messages.
  COptionsDlg(const StitchOptions& options, bool anglesInDegrees, MessageSink& messages,
              QWidget* parent = nullptr);

  // The options given to the constructor with every field that has a
  // control replaced by the control's value once OK has succeeded; the
  // options as given before that.
  const StitchOptions& options() const { return result_; }

  // OK: reads every control, then checks the result with
  // StitchOptions::Check; the first value that does not parse or that the
  // check refuses is reported, its control gets the focus, and the dialog
  // stays open with options() unchanged.
  void accept() override;

 private:
  // One function per group box. Controls, labels and choices come from the
  // table of user options; the functions only arrange them.
  QGroupBox* buildSizeGroup();
  QGroupBox* buildShadingGroup();
  QGroupBox* buildCropGroup();
  QGroupBox* buildMatchingGroup();
  QGroupBox* buildOrientationGroup();
  QGroupBox* buildRotationGroup();
  QGroupBox* buildOtherGroup();
  void buildControls();
  // The control of the table entry with that control name, made in parent:
  // a field, a list, a check box, or for a choice its radio buttons (then
  // the first one is returned and the rest are found by radio()).
  QWidget* makeControl(const char* control, QWidget* parent);
  QLabel* makeLabel(const char* control, QWidget* parent) const;
  QRadioButton* radio(const char* control, int index) const;
  // The widget that shows the entry: its field, list, check box or first
  // radio button.
  QWidget* controlOf(const UserOption& option) const;

  void fillControls(const StitchOptions& options);
  void connectChangeHandlers();
  // Reads the controls into options; throws OptionError and sets *failed to
  // the control at fault.
  void readControls(StitchOptions& options, QWidget** failed) const;

  StitchOptions result_;
  bool anglesInDegrees_;
  MessageSink& messages_;
  std::map<std::string, QButtonGroup*> choices_;
};

}  // namespace sw
