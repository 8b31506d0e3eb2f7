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
#include <cmath>
#include <string>
#include <vector>

#include "frontend/message_sink.h"
#include "pipeline/option_conversions.h"

namespace sw {
namespace {

const QStringList kPercentEntries = {QStringLiteral("100%"), QStringLiteral("50%"), QStringLiteral("25%"),
                                     QStringLiteral("10%")};
const QStringList kMemoryEntries = {QStringLiteral("2.0"), QStringLiteral("1.0"), QStringLiteral("0.5"),
                                    QStringLiteral("0.25"), QStringLiteral("0.1")};

// Numbers are shown as a C program prints a float: six significant digits,
// no trailing zeros, and a decimal point whatever the user's locale.
QString numberText(float value) { return QString::number(static_cast<double>(value), 'g', 6); }

std::string text(const QLineEdit* edit) { return edit->text().toStdString(); }
std::string text(const QComboBox* combo) { return combo->currentText().toStdString(); }

QLineEdit* makeEdit(QWidget* parent, const char* name, bool digitsOnly) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setMaximumWidth(90);
  if (digitsOnly)
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
  return edit;
}

QComboBox* makeCombo(QWidget* parent, const char* name, const QStringList& entries) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QString::fromLatin1(name));
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->addItems(entries);
  combo->setMaximumWidth(90);
  return combo;
}

QButtonGroup* makeRadios(QWidget* parent, const char* name, const QStringList& labels, QList<QRadioButton*>& out) {
  auto* group = new QButtonGroup(parent);
  group->setExclusive(true);
  for (int k = 0; k < labels.size(); ++k) {
    auto* radio = new QRadioButton(labels[k], parent);
    radio->setObjectName(QString::fromLatin1(name) + QString::number(k));
    group->addButton(radio, k);
    out.append(radio);
  }
  return group;
}

QCheckBox* makeCheck(QWidget* parent, const char* name, const QString& label) {
  auto* check = new QCheckBox(label, parent);
  check->setObjectName(QString::fromLatin1(name));
  return check;
}

// Combo boxes show their text as the current entry when it is one of them,
// so that the arrow keys move on from there.
void setComboText(QComboBox* combo, const QString& value) {
  const int index = combo->findText(value);
  if (index >= 0)
    combo->setCurrentIndex(index);
  else
    combo->setEditText(value);
}

void checkButton(QButtonGroup* group, int index) {
  if (QAbstractButton* button = group->button(index)) button->setChecked(true);
}

// Index of the checked button; a group shown without a checked button
// (a stored index no button has) keeps the stored value.
int checkedIndex(const QButtonGroup* group, int previous) {
  const int id = group->checkedId();
  return id >= 0 ? id : previous;
}

}  // namespace

COptionsDlg::COptionsDlg(const StitchOptions& options, bool anglesInDegrees, MessageSink& messages, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      result_(options),
      anglesInDegrees_(anglesInDegrees),
      messages_(messages) {
  setWindowTitle(QStringLiteral("选项"));
  buildControls();
  fillControls(options);
  connectChangeHandlers();
}

void COptionsDlg::buildControls() {
  // Output size.
  auto* sizeBox = new QGroupBox(QStringLiteral("输出大小"), this);
  QList<QRadioButton*> sizeRadios;
  outputSizeMode_ = makeRadios(sizeBox, "outputSizeMode",
                               {QStringLiteral("宽度 (像素)"), QStringLiteral("高度 (像素)"), QStringLiteral("缩放比例 (%)")},
                               sizeRadios);
  outputWidth_ = makeEdit(sizeBox, "outputWidth", true);
  outputHeight_ = makeEdit(sizeBox, "outputHeight", true);
  outputScale_ = makeCombo(sizeBox, "outputScale", kPercentEntries);
  auto* sizeGrid = new QGridLayout(sizeBox);
  sizeGrid->addWidget(sizeRadios[0], 0, 0);
  sizeGrid->addWidget(outputWidth_, 0, 1);
  sizeGrid->addWidget(sizeRadios[1], 1, 0);
  sizeGrid->addWidget(outputHeight_, 1, 1);
  sizeGrid->addWidget(sizeRadios[2], 2, 0);
  sizeGrid->addWidget(outputScale_, 2, 1);

  // Blending and gain.
  auto* shadeBox = new QGroupBox(QStringLiteral("着色选项"), this);
  QList<QRadioButton*> blendRadios;
  blendMode_ = makeRadios(shadeBox, "blendMode",
                          {QStringLiteral("无"), QStringLiteral("线性"), QStringLiteral("Multi-Band")}, blendRadios);
  blendBands_ = makeEdit(shadeBox, "blendBands", false);
  blendSigma_ = makeEdit(shadeBox, "blendSigma", false);
  gainCompensation_ = makeCheck(shadeBox, "gainCompensation", QStringLiteral("Gain Compensation"));
  gainSigma_ = makeEdit(shadeBox, "gainSigma", false);
  gainMean_ = makeEdit(shadeBox, "gainMean", false);
  auto* shadeGrid = new QGridLayout(shadeBox);
  shadeGrid->addWidget(new QLabel(QStringLiteral("混合方法:"), shadeBox), 0, 0, 1, 2);
  auto* blendRow = new QHBoxLayout;
  for (QRadioButton* radio : blendRadios) blendRow->addWidget(radio);
  shadeGrid->addLayout(blendRow, 1, 0, 1, 2);
  shadeGrid->addWidget(new QLabel(QStringLiteral("Multi-Band blending 选项:"), shadeBox), 2, 0, 1, 2);
  shadeGrid->addWidget(new QLabel(QStringLiteral("Blending bands"), shadeBox), 3, 0);
  shadeGrid->addWidget(blendBands_, 3, 1);
  shadeGrid->addWidget(new QLabel(QStringLiteral("Blending sigma"), shadeBox), 4, 0);
  shadeGrid->addWidget(blendSigma_, 4, 1);
  shadeGrid->addWidget(gainCompensation_, 5, 0, 1, 2);
  shadeGrid->addWidget(new QLabel(QStringLiteral("Gain sigma"), shadeBox), 6, 0);
  shadeGrid->addWidget(gainSigma_, 6, 1);
  shadeGrid->addWidget(new QLabel(QStringLiteral("Gain mean"), shadeBox), 7, 0);
  shadeGrid->addWidget(gainMean_, 7, 1);

  // Crop.
  auto* cropBox = new QGroupBox(QStringLiteral("裁剪设置"), this);
  autoCrop_ = makeCheck(cropBox, "autoCrop", QStringLiteral("自动裁剪"));
  thetaMin_ = makeEdit(cropBox, "thetaMin", false);
  thetaMax_ = makeEdit(cropBox, "thetaMax", false);
  phiMin_ = makeEdit(cropBox, "phiMin", false);
  phiMax_ = makeEdit(cropBox, "phiMax", false);
  auto* cropGrid = new QGridLayout(cropBox);
  cropGrid->addWidget(autoCrop_, 0, 0, 1, 2);
  cropGrid->addWidget(new QLabel(QStringLiteral("手动裁剪设置:"), cropBox), 1, 0, 1, 2);
  const std::pair<const char*, QLineEdit*> cropRows[] = {
      {"Theta min", thetaMin_}, {"Theta max", thetaMax_}, {"Phi min", phiMin_}, {"Phi max", phiMax_}};
  int row = 2;
  for (const auto& [label, edit] : cropRows) {
    cropGrid->addWidget(new QLabel(QString::fromLatin1(label), cropBox), row, 0);
    cropGrid->addWidget(edit, row++, 1);
  }

  // Matching.
  auto* matchBox = new QGroupBox(QStringLiteral("匹配选项"), this);
  QList<QRadioButton*> siftRadios;
  siftSizeMode_ = makeRadios(matchBox, "siftSizeMode", {QStringLiteral("Min dim (像素)"), QStringLiteral("缩放比例 (%)")},
                             siftRadios);
  siftMinDim_ = makeEdit(matchBox, "siftMinDim", false);
  siftScale_ = makeCombo(matchBox, "siftScale", kPercentEntries);
  ransacAlpha_ = makeEdit(matchBox, "ransacAlpha", false);
  ransacBeta_ = makeEdit(matchBox, "ransacBeta", false);
  ransacMaxIterations_ = makeEdit(matchBox, "ransacMaxIterations", true);
  pairwiseCandidates_ = makeCheck(matchBox, "pairwiseCandidates", QStringLiteral("Match per image pair"));
  turnCheck_ = makeCheck(matchBox, "turnCheck", QStringLiteral("Turning-camera check"));
  refineCameras_ = makeCheck(matchBox, "refineCameras", QStringLiteral("Refine cameras on finer photographs"));
  auto* matchGrid = new QGridLayout(matchBox);
  matchGrid->addWidget(new QLabel(QStringLiteral("SIFT 图像大小:"), matchBox), 0, 0, 1, 2);
  matchGrid->addWidget(siftRadios[0], 1, 0);
  matchGrid->addWidget(siftMinDim_, 1, 1);
  matchGrid->addWidget(siftRadios[1], 2, 0);
  matchGrid->addWidget(siftScale_, 2, 1);
  matchGrid->addWidget(new QLabel(QStringLiteral("RANSAC 参数:"), matchBox), 3, 0, 1, 2);
  matchGrid->addWidget(new QLabel(QStringLiteral("Alpha"), matchBox), 4, 0);
  matchGrid->addWidget(ransacAlpha_, 4, 1);
  matchGrid->addWidget(new QLabel(QStringLiteral("Beta"), matchBox), 5, 0);
  matchGrid->addWidget(ransacBeta_, 5, 1);
  matchGrid->addWidget(new QLabel(QStringLiteral("Max iterations"), matchBox), 6, 0);
  matchGrid->addWidget(ransacMaxIterations_, 6, 1);
  matchGrid->addWidget(pairwiseCandidates_, 7, 0, 1, 2);
  matchGrid->addWidget(turnCheck_, 8, 0, 1, 2);
  matchGrid->addWidget(refineCameras_, 9, 0, 1, 2);

  // Orientation.
  auto* orientBox = new QGroupBox(QStringLiteral("方位设置"), this);
  autoStraighten_ = makeCheck(orientBox, "autoStraighten", QStringLiteral("自动拉直"));
  theta_ = makeEdit(orientBox, "theta", false);
  phi_ = makeEdit(orientBox, "phi", false);
  psi_ = makeEdit(orientBox, "psi", false);
  auto* orientGrid = new QGridLayout(orientBox);
  orientGrid->addWidget(autoStraighten_, 0, 0, 1, 2);
  orientGrid->addWidget(new QLabel(QStringLiteral("手动方位设置:"), orientBox), 1, 0, 1, 2);
  const std::pair<const char*, QLineEdit*> orientRows[] = {{"Theta", theta_}, {"Phi", phi_}, {"Psi", psi_}};
  row = 2;
  for (const auto& [label, edit] : orientRows) {
    orientGrid->addWidget(new QLabel(QString::fromLatin1(label), orientBox), row, 0);
    orientGrid->addWidget(edit, row++, 1);
  }

  // Image rotation.
  auto* rotateBox = new QGroupBox(QStringLiteral("图像旋转"), this);
  QList<QRadioButton*> rotateRadios;
  imageRotation_ = makeRadios(
      rotateBox, "imageRotation",
      {QStringLiteral("无"), QStringLiteral("顺时针"), QStringLiteral("逆时针"), QStringLiteral("颠倒")}, rotateRadios);
  auto* rotateGrid = new QGridLayout(rotateBox);
  for (int k = 0; k < rotateRadios.size(); ++k) rotateGrid->addWidget(rotateRadios[k], k / 2, k % 2);
  // The EXIF tag turns tagged photographs first; the turn above is for the
  // untagged ones.
  ignoreExif_ = makeCheck(rotateBox, "ignoreExif", QStringLiteral("Ignore EXIF orientation"));
  rotateGrid->addWidget(ignoreExif_, 2, 0, 1, 2);

  // Other.
  auto* otherBox = new QGroupBox(QStringLiteral("其他选项"), this);
  maxMemory_ = makeCombo(otherBox, "maxMemory", kMemoryEntries);
  jpegQuality_ = makeEdit(otherBox, "jpegQuality", true);
  auto* otherGrid = new QGridLayout(otherBox);
  otherGrid->addWidget(new QLabel(QStringLiteral("系统内存 (Gb)"), otherBox), 0, 0);
  otherGrid->addWidget(maxMemory_, 0, 1);
  otherGrid->addWidget(new QLabel(QStringLiteral("JPEG 品质"), otherBox), 1, 0);
  otherGrid->addWidget(jpegQuality_, 1, 1);

  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  connect(ok, &QPushButton::clicked, this, &COptionsDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &COptionsDlg::reject);

  auto* columns = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(sizeBox);
  left->addWidget(shadeBox);
  left->addStretch();
  auto* middle = new QVBoxLayout;
  middle->addWidget(cropBox);
  middle->addWidget(matchBox);
  middle->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(orientBox);
  right->addWidget(rotateBox);
  right->addWidget(otherBox);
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
  std::vector<QSignalBlocker> blockers;
  blockers.reserve(static_cast<size_t>(all.size()));
  for (QObject* object : all) blockers.emplace_back(object);

  const RenderOptions& render = options.renderOptions;
  const FeatureOptions& features = options.featureOptions;
  const RansacOptions& ransac = options.ransacOptions;
  const auto angle = [this](float radians) {
    return numberText(anglesInDegrees_ ? radiansToDegrees(radians) : radians);
  };

  checkButton(outputSizeMode_, render.outputSizeMode);
  outputWidth_->setText(QString::number(render.outputWidth));
  outputHeight_->setText(QString::number(render.outputHeight));
  setComboText(outputScale_, QString::fromStdString(percentText(render.outputScale)));
  checkButton(blendMode_, render.blendMode);
  blendBands_->setText(QString::number(render.blendBands));
  blendSigma_->setText(numberText(render.blendSigma));
  gainCompensation_->setChecked(render.gainCompensation);
  gainSigma_->setText(numberText(render.gainSigma));
  gainMean_->setText(numberText(render.gainMean));
  autoCrop_->setChecked(render.autoCrop);
  thetaMin_->setText(angle(render.thetaMin));
  thetaMax_->setText(angle(render.thetaMax));
  phiMin_->setText(angle(render.phiMin));
  phiMax_->setText(angle(render.phiMax));
  checkButton(siftSizeMode_, features.siftSizeMode);
  siftMinDim_->setText(QString::number(features.siftMinDim));
  setComboText(siftScale_, QString::fromStdString(percentText(features.siftScale)));
  ransacAlpha_->setText(numberText(ransac.ransacAlpha));
  ransacBeta_->setText(numberText(ransac.ransacBeta));
  pairwiseCandidates_->setChecked(features.pairwiseCandidates);
  turnCheck_->setChecked(ransac.turnCheck);
  ransacMaxIterations_->setText(QString::number(ransac.ransacMaxIterations));
  refineCameras_->setChecked(options.bundleOptions.refine);
  autoStraighten_->setChecked(render.autoStraighten);
  theta_->setText(angle(render.theta));
  phi_->setText(angle(render.phi));
  psi_->setText(angle(render.psi));
  checkButton(imageRotation_, render.imageRotation);
  ignoreExif_->setChecked(!features.applyExifOrientation);
  setComboText(maxMemory_, QString::fromStdString(memoryText(options.maxMemory)));
  jpegQuality_->setText(QString::number(render.jpegQuality));
}

void COptionsDlg::connectChangeHandlers() {
  const auto selects = [](QButtonGroup* group, int index) {
    return [group, index] { checkButton(group, index); };
  };
  const auto onEdit = [this](QLineEdit* edit, auto handler) { connect(edit, &QLineEdit::textEdited, this, handler); };
  const auto onCombo = [this](QComboBox* combo, auto handler) {
    connect(combo, &QComboBox::textActivated, this, handler);
    connect(combo->lineEdit(), &QLineEdit::textEdited, this, handler);
  };

  onEdit(outputWidth_, selects(outputSizeMode_, 0));
  onEdit(outputHeight_, selects(outputSizeMode_, 1));
  onCombo(outputScale_, selects(outputSizeMode_, 2));
  onEdit(blendSigma_, selects(blendMode_, 2));
  onEdit(blendBands_, selects(blendMode_, 2));
  onEdit(siftMinDim_, selects(siftSizeMode_, 0));
  onCombo(siftScale_, selects(siftSizeMode_, 1));
  for (QLineEdit* edit : {thetaMin_, thetaMax_, phiMin_, phiMax_})
    onEdit(edit, [this] { autoCrop_->setChecked(false); });
  for (QLineEdit* edit : {gainSigma_, gainMean_}) onEdit(edit, [this] { gainCompensation_->setChecked(true); });
}

void COptionsDlg::readControls(StitchOptions& options, QWidget** failed) const {
  RenderOptions& render = options.renderOptions;
  FeatureOptions& features = options.featureOptions;
  RansacOptions& ransac = options.ransacOptions;

  const auto integer = [failed](QLineEdit* edit, const IntRange& range) {
    *failed = edit;
    return parseIntInRange(range, text(edit));
  };
  const auto number = [failed](QLineEdit* edit, const char* field) {
    *failed = edit;
    const float value = static_cast<float>(parseNumber(field, text(edit)));
    // A number beyond the float range would reach the stages as infinity.
    if (!std::isfinite(value))
      throw OptionError(std::string(field) + ": \"" + text(edit) + "\" is too large");
    return value;
  };
  const auto angle = [this, &number](QLineEdit* edit, const char* field) {
    const float value = number(edit, field);
    return anglesInDegrees_ ? degreesToRadians(value) : value;
  };

  render.outputSizeMode = checkedIndex(outputSizeMode_, render.outputSizeMode);
  render.outputWidth = integer(outputWidth_, kOutputWidthRange);
  render.outputHeight = integer(outputHeight_, kOutputHeightRange);
  render.outputScale = percentFromText(text(outputScale_), render.outputScale);
  render.blendMode = checkedIndex(blendMode_, render.blendMode);
  render.blendBands = integer(blendBands_, kBlendBandsRange);
  render.blendSigma = number(blendSigma_, "Blending sigma");
  render.gainCompensation = gainCompensation_->isChecked();
  render.gainSigma = number(gainSigma_, "Gain sigma");
  render.gainMean = number(gainMean_, "Gain mean");
  render.autoCrop = autoCrop_->isChecked();
  render.thetaMin = angle(thetaMin_, "Theta min");
  render.thetaMax = angle(thetaMax_, "Theta max");
  render.phiMin = angle(phiMin_, "Phi min");
  render.phiMax = angle(phiMax_, "Phi max");
  features.siftSizeMode = checkedIndex(siftSizeMode_, features.siftSizeMode);
  features.siftMinDim = integer(siftMinDim_, kSiftMinDimRange);
  features.siftScale = percentFromText(text(siftScale_), features.siftScale);
  ransac.ransacAlpha = number(ransacAlpha_, "Alpha");
  ransac.ransacBeta = number(ransacBeta_, "Beta");
  ransac.ransacMaxIterations = integer(ransacMaxIterations_, kRansacMaxIterationsRange);
  features.pairwiseCandidates = pairwiseCandidates_->isChecked();
  ransac.turnCheck = turnCheck_->isChecked();
  options.bundleOptions.refine = refineCameras_->isChecked();
  render.autoStraighten = autoStraighten_->isChecked();
  render.theta = angle(theta_, "Theta");
  render.phi = angle(phi_, "Phi");
  render.psi = angle(psi_, "Psi");
  render.imageRotation = checkedIndex(imageRotation_, render.imageRotation);
  features.applyExifOrientation = !ignoreExif_->isChecked();
  *failed = maxMemory_;
  options.maxMemory = memoryFromText(text(maxMemory_));
  render.jpegQuality = integer(jpegQuality_, kJpegQualityRange);
}

void COptionsDlg::accept() {
  StitchOptions edited = result_;
  QWidget* failed = nullptr;
  try {
    readControls(edited, &failed);
  } catch (const OptionError& error) {
    messages_.showMessage(this, QString::fromStdString(error.what()));
    if (failed) {
      failed->setFocus();
      if (auto* edit = qobject_cast<QLineEdit*>(failed)) edit->selectAll();
    }
    return;
  }
  result_ = edited;
  QDialog::accept();
}

}  // namespace sw
