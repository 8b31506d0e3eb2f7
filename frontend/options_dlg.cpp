/*
 * Edits a set of stitch options in a dialog driven by the user option table. makeControl chooses a
 * widget by the option's kind and registers it under the option's control name, as object name or
 * as key in choices_; controlOf finds it again by that name for filling, wiring and reading. The
 * constructor must build before it fills and connects, since both look up existing widgets. On OK,
 * accept reads the controls into a copy and replaces result_ only after parsing and the final
 * check succeed.
 */
#include "frontend/options_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "frontend/message_sink.h"
#include "frontend/option_labels.h"
#include "pipeline/option_conversions.h"

namespace sw {
namespace {

// Suggestions, not limits: the combo boxes are editable, so other values can be typed.
const QStringList kPercentEntries = {QStringLiteral("100%"), QStringLiteral("50%"), QStringLiteral("25%"),
                                     QStringLiteral("10%")};
const QStringList kMemoryEntries = {QStringLiteral("2.0"), QStringLiteral("1.0"), QStringLiteral("0.5"),
                                    QStringLiteral("0.25"), QStringLiteral("0.1")};

std::string text(const QLineEdit* edit) { return edit->text().toStdString(); }
std::string text(const QComboBox* combo) { return combo->currentText().toStdString(); }

// A name without a table entry means that this file and the option table disagree, not that the
// user typed something wrong, so it throws logic_error while the dialog is being constructed.
const UserOption& entry(const char* control) {
  const UserOption* option = findOptionByControl(control);
  if (!option) throw std::logic_error(std::string("no user option with the control ") + control);
  return *option;
}

QLineEdit* makeEdit(QWidget* parent, const UserOption& option) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(option.control));
  edit->setMaximumWidth(90);
  // The validator stops signs, points and letters as they are typed. Empty text still matches the
  // pattern, and no range is enforced, so the value has to be judged again when readControls
  // parses it.
  if (option.digitsOnly)
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
  return edit;
}

QComboBox* makeCombo(QWidget* parent, const UserOption& option, const QStringList& entries) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QString::fromLatin1(option.control));
  combo->setEditable(true);
  // Without this, pressing Enter on a typed value would add it to the drop-down list.
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->addItems(entries);
  combo->setMaximumWidth(90);
  return combo;
}

// Combo boxes show their text as the current entry when it is one of them,
// so that the arrow keys move on from there.
void setComboText(QComboBox* combo, const QString& value) {
  // The match is on the whole text: "50%" selects entry 1, while "37%" is found nowhere and goes
  // into the edit field alone, leaving the current index as it was.
  const int index = combo->findText(value);
  if (index >= 0)
    combo->setCurrentIndex(index);
  else
    combo->setEditText(value);
}

void checkButton(QButtonGroup* group, int index) {
  // An index without a button changes nothing, so the group may be left with no button checked;
  // checkedIndex deals with that when the dialog is read.
  if (QAbstractButton* button = group->button(index)) button->setChecked(true);
}

// Index of the checked button; a group shown without a checked button
// (a stored index no button has) keeps the stored value.
int checkedIndex(const QButtonGroup* group, int previous) {
  // checkedId is -1 when nothing is checked. Button ids are the choice indices from 0 up, as
  // makeControl assigns them, so in a group of three a stored 7 checks no button and comes back as
  // 7.
  const int id = group->checkedId();
  return id >= 0 ? id : previous;
}

}  // namespace

// result_ is a copy that keeps the caller's options until accept succeeds, so a cancelled dialog
// still holds them unchanged. messages_ refers to the caller's sink, which must outlive the
// dialog.
COptionsDlg::COptionsDlg(const StitchOptions& options, bool anglesInDegrees, MessageSink& messages, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      result_(options),
      anglesInDegrees_(anglesInDegrees),
      messages_(messages) {
  setWindowTitle(tr("Options"));
  buildControls();
  fillControls(options);
  connectChangeHandlers();
}

// The parent owns what is made here. A Choice yields several radio buttons but returns just the
// first, so callers place the others through radio or choices_.
QWidget* COptionsDlg::makeControl(const char* control, QWidget* parent) {
  const UserOption& option = entry(control);
  switch (option.kind) {
    case OptionKind::Integer:
    case OptionKind::Number:
    case OptionKind::Angle:
      return makeEdit(parent, option);
    case OptionKind::Percent:
      return makeCombo(parent, option, kPercentEntries);
    case OptionKind::Memory:
      return makeCombo(parent, option, kMemoryEntries);
    case OptionKind::Switch: {
      auto* check = new QCheckBox(optionLabel(option.label), parent);
      check->setObjectName(QString::fromLatin1(option.control));
      return check;
    }
    case OptionKind::Choice: {
      // One box can hold several choices, as the shading box does with blending, resampling and
      // seams. Radio buttons under one parent would otherwise exclude each other across all of
      // them, so each choice gets a group of its own.
      auto* group = new QButtonGroup(parent);
      group->setExclusive(true);
      for (size_t k = 0; k < option.choiceLabels.size(); ++k) {
        auto* button = new QRadioButton(optionLabel(option.choiceLabels[k]), parent);
        // The index is part of the name, as in blendMode0 and blendMode1. No widget carries the
        // bare control name, which is why controlOf looks choices up in choices_ instead of using
        // findChild.
        button->setObjectName(QString::fromLatin1(option.control) + QString::number(k));
        group->addButton(button, static_cast<int>(k));
      }
      choices_[option.control] = group;
      return group->button(0);
    }
  }
  return nullptr;
}

QLabel* COptionsDlg::makeLabel(const char* control, QWidget* parent) const {
  return new QLabel(optionLabel(entry(control).label), parent);
}

// Call makeControl for the choice first: at throws when the group is not in choices_ yet.
QRadioButton* COptionsDlg::radio(const char* control, int index) const {
  return qobject_cast<QRadioButton*>(choices_.at(control)->button(index));
}

// Returns null for an option that has no control in this dialog; fillControls and readControls
// then skip it and its value stays as it was. For a choice the first button stands for the whole
// group, for instance when accept sets the focus.
QWidget* COptionsDlg::controlOf(const UserOption& option) const {
  if (option.kind == OptionKind::Choice) {
    const auto found = choices_.find(option.control);
    return found == choices_.end() ? nullptr : found->second->button(0);
  }
  return findChild<QWidget*>(QString::fromLatin1(option.control));
}

QGroupBox* COptionsDlg::buildSizeGroup() {
  auto* box = new QGroupBox(tr("Output size"), this);
  // The returned button is not needed here; the call is made for the group it puts into choices_,
  // which radio reads below. It also creates the radio buttons before the fields, which puts them
  // earlier in the focus chain.
  makeControl("outputSizeMode", box);
  auto* grid = new QGridLayout(box);
  // Field k sits beside radio button k, so this order must follow the order of outputSizeMode's
  // choices in the option table.
  const char* fields[] = {"outputWidth", "outputHeight", "outputScale"};
  for (int k = 0; k < 3; ++k) {
    grid->addWidget(radio("outputSizeMode", k), k, 0);
    grid->addWidget(makeControl(fields[k], box), k, 1);
  }
  return box;
}

QGroupBox* COptionsDlg::buildShadingGroup() {
  auto* box = new QGroupBox(tr("Shading options"), this);
  makeControl("blendMode", box);
  auto* grid = new QGridLayout(box);
  grid->addWidget(new QLabel(tr("Blending method:"), box), 0, 0, 1, 2);
  auto* blendRow = new QHBoxLayout;
  for (QAbstractButton* button : choices_.at("blendMode")->buttons()) blendRow->addWidget(button);
  grid->addLayout(blendRow, 1, 0, 1, 2);
  grid->addWidget(new QLabel(tr("Multi-Band blending options:"), box), 2, 0, 1, 2);
  int row = 3;
  for (const char* field : {"blendBands", "blendSigma"}) {
    grid->addWidget(makeLabel(field, box), row, 0);
    // Label and control share a row, so row moves on with the second of the two calls.
    grid->addWidget(makeControl(field, box), row++, 1);
  }
  // A check box carries its own label, so it spans both columns and needs no makeLabel.
  grid->addWidget(makeControl("gainCompensation", box), row++, 0, 1, 2);
  for (const char* field : {"gainSigma", "gainMean"}) {
    grid->addWidget(makeLabel(field, box), row, 0);
    grid->addWidget(makeControl(field, box), row++, 1);
  }
  // Registers the group before choices_.at asks for it below; the seams choice follows the same
  // order.
  makeControl("resample", box);
  grid->addWidget(new QLabel(tr("Resampling:"), box), row++, 0, 1, 2);
  auto* resampleRow = new QHBoxLayout;
  for (QAbstractButton* button : choices_.at("resample")->buttons()) resampleRow->addWidget(button);
  grid->addLayout(resampleRow, row++, 0, 1, 2);
  makeControl("seams", box);
  grid->addWidget(new QLabel(tr("Seams:"), box), row++, 0, 1, 2);
  auto* seamRow = new QHBoxLayout;
  for (QAbstractButton* button : choices_.at("seams")->buttons()) seamRow->addWidget(button);
  grid->addLayout(seamRow, row++, 0, 1, 2);
  grid->addWidget(makeControl("bestQuality", box), row++, 0, 1, 2);
  grid->addWidget(makeControl("smoothExposure", box), row++, 0, 1, 2);
  return box;
}

QGroupBox* COptionsDlg::buildCropGroup() {
  auto* box = new QGroupBox(tr("Crop settings"), this);
  auto* grid = new QGridLayout(box);
  grid->addWidget(makeControl("autoCrop", box), 0, 0, 1, 2);
  grid->addWidget(new QLabel(tr("Manual crop settings:"), box), 1, 0, 1, 2);
  int row = 2;
  for (const char* field : {"thetaMin", "thetaMax", "phiMin", "phiMax"}) {
    grid->addWidget(makeLabel(field, box), row, 0);
    grid->addWidget(makeControl(field, box), row++, 1);
  }
  grid->addWidget(makeControl("cropToContent", box), row, 0, 1, 2);
  return box;
}

QGroupBox* COptionsDlg::buildMatchingGroup() {
  auto* box = new QGroupBox(tr("Matching options"), this);
  makeControl("siftSizeMode", box);
  auto* grid = new QGridLayout(box);
  grid->addWidget(new QLabel(tr("SIFT image size:"), box), 0, 0, 1, 2);
  // Choice 0 is tied to the minimum dimension and choice 1 to the scale by their grid rows, so
  // reordering siftSizeMode in the table means changing these rows too.
  grid->addWidget(radio("siftSizeMode", 0), 1, 0);
  grid->addWidget(makeControl("siftMinDim", box), 1, 1);
  grid->addWidget(radio("siftSizeMode", 1), 2, 0);
  grid->addWidget(makeControl("siftScale", box), 2, 1);
  grid->addWidget(new QLabel(tr("RANSAC parameters:"), box), 3, 0, 1, 2);
  int row = 4;
  for (const char* field : {"ransacAlpha", "ransacBeta", "ransacMaxIterations"}) {
    grid->addWidget(makeLabel(field, box), row, 0);
    grid->addWidget(makeControl(field, box), row++, 1);
  }
  for (const char* field : {"pairwiseCandidates", "turnCheck", "loopCheck", "refineCameras", "sharedFocal"})
    grid->addWidget(makeControl(field, box), row++, 0, 1, 2);
  return box;
}

QGroupBox* COptionsDlg::buildOrientationGroup() {
  auto* box = new QGroupBox(tr("Orientation settings"), this);
  auto* grid = new QGridLayout(box);
  grid->addWidget(makeControl("autoStraighten", box), 0, 0, 1, 2);
  grid->addWidget(new QLabel(tr("Manual orientation settings:"), box), 1, 0, 1, 2);
  int row = 2;
  for (const char* field : {"theta", "phi", "psi"}) {
    grid->addWidget(makeLabel(field, box), row, 0);
    grid->addWidget(makeControl(field, box), row++, 1);
  }
  return box;
}

QGroupBox* COptionsDlg::buildRotationGroup() {
  auto* box = new QGroupBox(tr("Image rotation"), this);
  makeControl("imageRotation", box);
  auto* grid = new QGridLayout(box);
  const QList<QAbstractButton*> buttons = choices_.at("imageRotation")->buttons();
  // Two buttons to a row: 0 and 1 in row 0, 2 and 3 in row 1. The check box below has the fixed
  // row 2, where a fifth button would collide with it.
  for (int k = 0; k < buttons.size(); ++k) grid->addWidget(buttons[k], k / 2, k % 2);
  // The EXIF tag turns tagged photographs first; the turn above is for the
  // untagged ones.
  grid->addWidget(makeControl("ignoreExif", box), 2, 0, 1, 2);
  return box;
}

QGroupBox* COptionsDlg::buildOtherGroup() {
  auto* box = new QGroupBox(tr("Other options"), this);
  auto* grid = new QGridLayout(box);
  int row = 0;
  for (const char* field : {"maxMemory", "jpegQuality", "threads"}) {
    grid->addWidget(makeLabel(field, box), row, 0);
    grid->addWidget(makeControl(field, box), row++, 1);
  }
  grid->addWidget(makeControl("allPanoramas", box), row, 0, 1, 2);
  return box;
}

void COptionsDlg::buildControls() {
  // Built in the order of the focus chain: the groups column by column,
  // then the buttons.
  QGroupBox* size = buildSizeGroup();
  QGroupBox* shading = buildShadingGroup();
  QGroupBox* crop = buildCropGroup();
  QGroupBox* matching = buildMatchingGroup();
  QGroupBox* orientation = buildOrientationGroup();
  QGroupBox* rotation = buildRotationGroup();
  QGroupBox* other = buildOtherGroup();

  auto* ok = new QPushButton(tr("OK"), this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  // This reaches the override below, which keeps the dialog open when a value is refused.
  connect(ok, &QPushButton::clicked, this, &COptionsDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &COptionsDlg::reject);

  auto* columns = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(size);
  left->addWidget(shading);
  left->addStretch();
  auto* middle = new QVBoxLayout;
  middle->addWidget(crop);
  middle->addWidget(matching);
  middle->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(orientation);
  right->addWidget(rotation);
  right->addWidget(other);
  right->addStretch();
  columns->addLayout(left);
  columns->addLayout(middle);
  columns->addLayout(right);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void COptionsDlg::fillControls(const StitchOptions& options) {
  // Filling is not a user edit: no change handler may see it. The handlers
  // listen to user-only signals, and the blockers make sure of it.
  const QList<QObject*> all = findChildren<QObject*>();
  // Each blocker silences one object until this function returns and then restores its earlier
  // state, so the vector must live through the whole loop below.
  std::vector<QSignalBlocker> blockers;
  blockers.reserve(static_cast<size_t>(all.size()));
  for (QObject* object : all) blockers.emplace_back(object);

  for (const UserOption& option : userOptions()) {
    QWidget* control = controlOf(option);
    if (!control) continue;
    const double value = option.get(options);
    // The unchecked casts below rely on makeControl having chosen the widget by the same kind.
    // Giving a kind another widget means changing the switches here, in makeControl and in
    // readControls together.
    switch (option.kind) {
      case OptionKind::Integer:
      case OptionKind::Number:
        qobject_cast<QLineEdit*>(control)->setText(QString::fromStdString(shownValue(option, options)));
        break;
      case OptionKind::Angle: {
        // Angles are stored in radians and anglesInDegrees_ affects just the display: a stored
        // 1.5708 is shown as about 90. readControls converts back under the same flag, so the two
        // must stay in step.
        const float radians = static_cast<float>(value);
        qobject_cast<QLineEdit*>(control)->setText(
            QString::fromStdString(shownNumber(anglesInDegrees_ ? radiansToDegrees(radians) : radians)));
        break;
      }
      case OptionKind::Percent:
      case OptionKind::Memory:
        setComboText(qobject_cast<QComboBox*>(control), QString::fromStdString(shownValue(option, options)));
        break;
      case OptionKind::Switch:
        qobject_cast<QCheckBox*>(control)->setChecked(value != 0.0);
        break;
      case OptionKind::Choice:
        checkButton(choices_.at(option.control), static_cast<int>(value));
        break;
    }
  }
}

// Makes an edit of one option select another that it implies, such as a radio button belonging to
// the edited field. The table supplies the pairs through implies and impliedValue.
void COptionsDlg::connectChangeHandlers() {
  for (const UserOption& option : userOptions()) {
    if (!option.implies) continue;
    QWidget* control = controlOf(option);
    // implies is looked up as a control name, not as an option name.
    const UserOption& target = entry(option.implies);
    const int value = static_cast<int>(option.impliedValue);
    std::function<void()> select;
    // For a Choice the implied value is a button index; otherwise the target must be a check box,
    // and nonzero means checked.
    if (target.kind == OptionKind::Choice) {
      QButtonGroup* group = choices_.at(target.control);
      select = [group, value] { checkButton(group, value); };
    } else {
      auto* check = qobject_cast<QCheckBox*>(controlOf(target));
      select = [check, value] { check->setChecked(value != 0); };
    }
    // A combo box needs two connections, one for picking from the list and one for typing. Both
    // signals come from user actions, unlike textChanged, so setting a text from code does not
    // select the implied option. An option without a control, or shown as a check box or radio
    // button, matches neither cast and gets no handler.
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
      connect(combo, &QComboBox::textActivated, this, select);
      connect(combo->lineEdit(), &QLineEdit::textEdited, this, select);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      connect(edit, &QLineEdit::textEdited, this, select);
    }
  }
}

// Stores the values one by one in table order, so an exception part way leaves options half
// updated; accept therefore passes a copy. *failed is set to the current control before its text
// is parsed, so that the catching code knows which field to point at.
void COptionsDlg::readControls(StitchOptions& options, QWidget** failed) const {
  for (const UserOption& option : userOptions()) {
    QWidget* control = controlOf(option);
    if (!control) continue;
    *failed = control;
    const std::string name = option.name;
    // The value before this edit, passed on to percentFromText and kept for a choice with no
    // checked button.
    const double previous = option.get(options);
    switch (option.kind) {
      case OptionKind::Integer:
        option.set(options, parseWholeNumber(option, text(qobject_cast<QLineEdit*>(control))));
        break;
      case OptionKind::Number:
        option.set(options, static_cast<float>(parseNumber(name, text(qobject_cast<QLineEdit*>(control)))));
        break;
      case OptionKind::Angle: {
        // The typed number is in the displayed unit; with degrees on, 90 is stored as about
        // 1.5708.
        const float value = static_cast<float>(parseNumber(name, text(qobject_cast<QLineEdit*>(control))));
        option.set(options, anglesInDegrees_ ? degreesToRadians(value) : value);
        break;
      }
      case OptionKind::Percent:
        option.set(options, percentFromText(text(qobject_cast<QComboBox*>(control)), static_cast<float>(previous)));
        break;
      case OptionKind::Memory:
        option.set(options, memoryFromText(text(qobject_cast<QComboBox*>(control))));
        break;
      case OptionKind::Switch:
        option.set(options, qobject_cast<QCheckBox*>(control)->isChecked() ? 1.0 : 0.0);
        break;
      case OptionKind::Choice:
        option.set(options, checkedIndex(choices_.at(option.control), static_cast<int>(previous)));
        break;
    }
  }
  // The same check as the command line's and the stitch job's; the control
  // at fault is the one its message names.
  if (const std::string why = options.Check(); !why.empty()) {
    // After the loop *failed still points at the last control read, so it has to be replaced here,
    // with null when the message leads to no option.
    const UserOption* option = findOptionForMessage(why);
    *failed = option ? controlOf(*option) : nullptr;
    throw OptionError(why);
  }
}

// On a refused value the dialog stays open with the user's entries in place and result_ untouched,
// so the value can be corrected and OK pressed again.
void COptionsDlg::accept() {
  StitchOptions edited = result_;
  QWidget* failed = nullptr;
  try {
    readControls(edited, &failed);
  } catch (const OptionError& error) {
    messages_.showMessage(this, QString::fromStdString(error.what()));
    // Null when the error could not be tied to a control; then the message is all the user gets.
    if (failed) {
      failed->setFocus();
      // Selecting the whole text lets the next key typed replace the refused value.
      if (auto* edit = qobject_cast<QLineEdit*>(failed)) edit->selectAll();
      if (auto* combo = qobject_cast<QComboBox*>(failed)) combo->lineEdit()->selectAll();
    }
    return;
  }
  // Stored before the base call, which closes the dialog and emits accepted, so whoever reacts to
  // that finds the new options.
  result_ = edited;
  QDialog::accept();
}

}  // namespace sw
