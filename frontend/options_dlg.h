// The Options dialog: every user-settable stitching option in one modal
// dialog, shown with the conversions the command line also uses (percent
// texts, memory in GB, angles in degrees) and read back only when the user
// confirms with OK and every value parses and lies in its range.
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

#include "pipeline/stitch_options.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;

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

  // OK: reads every control; the first value that does not parse or lies
  // outside its range is reported, gets the focus, and the dialog stays
  // open with options() unchanged.
  void accept() override;

 private:
  void buildControls();
  void fillControls(const StitchOptions& options);
  void connectChangeHandlers();
  // Reads the controls into options; throws OptionError and sets *failed to
  // the control at fault.
  void readControls(StitchOptions& options, QWidget** failed) const;

  StitchOptions result_;
  bool anglesInDegrees_;
  MessageSink& messages_;

  QButtonGroup* outputSizeMode_ = nullptr;
  QButtonGroup* blendMode_ = nullptr;
  QButtonGroup* imageRotation_ = nullptr;
  QButtonGroup* siftSizeMode_ = nullptr;
  QLineEdit* outputWidth_ = nullptr;
  QLineEdit* outputHeight_ = nullptr;
  QComboBox* outputScale_ = nullptr;
  QLineEdit* blendBands_ = nullptr;
  QLineEdit* blendSigma_ = nullptr;
  QCheckBox* gainCompensation_ = nullptr;
  QLineEdit* gainSigma_ = nullptr;
  QLineEdit* gainMean_ = nullptr;
  QCheckBox* autoCrop_ = nullptr;
  QCheckBox* pairwiseCandidates_ = nullptr;
  QCheckBox* turnCheck_ = nullptr;
  QLineEdit* thetaMin_ = nullptr;
  QLineEdit* thetaMax_ = nullptr;
  QLineEdit* phiMin_ = nullptr;
  QLineEdit* phiMax_ = nullptr;
  QLineEdit* siftMinDim_ = nullptr;
  QComboBox* siftScale_ = nullptr;
  QLineEdit* ransacAlpha_ = nullptr;
  QLineEdit* ransacBeta_ = nullptr;
  QLineEdit* ransacMaxIterations_ = nullptr;
  QCheckBox* autoStraighten_ = nullptr;
  QCheckBox* refineCameras_ = nullptr;
  QCheckBox* ignoreExif_ = nullptr;
  QLineEdit* theta_ = nullptr;
  QLineEdit* phi_ = nullptr;
  QLineEdit* psi_ = nullptr;
  QComboBox* maxMemory_ = nullptr;
  QLineEdit* jpegQuality_ = nullptr;
};

}  // namespace sw
