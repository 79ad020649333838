// The "Spindle" page of the property sheet (dialog 109).
#include "app/pages/PPSpindle.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <functional>

#include "app/DecimalEdit.h"
#include "app/PageHost.h"
#include "app/pages/PPExchange.h"

namespace {

enum : int {
  kCode = 1070,
  kClockwise = 1062,
  kCClockwise = 1063,
  kOff = 1072,
  kSurfaceSpeed = 1061,
  kRotationSpeed = 1066,
  kBlock = 1140,
  kStandard = 1141,
  kSample = 1103,
  kHighValue = 1068,
  kHighSpin = 1069,
  kLowValue = 1014,
  kLowSpin = 1015,
  kScaleFactor = 1049,
  kScaleSpin = 1050,
  kDecimals = 1051,
  kDecimalsSpin = 1052,
  kTrailingZeros = 1164,
  kSpinMax = 32767,
};

}  // namespace

CPPSpindle::CPPSpindle() : CQLWPropertyPage(109, QStringLiteral("Spindle")) {}

bool CPPSpindle::UpdateData(bool saveAndValidate) { return Exchange(saveAndValidate, !m_bTyping); }

void CPPSpindle::TakeTyped() {
  m_bTyping = true;
  ppx::TakeQuietly(this);
  m_bTyping = false;
}

bool CPPSpindle::Exchange(bool save, bool limits) {
  // Limits are checked when the page is left or saved, not at every
  // keystroke; putting a longer code of a file into its edit must not cut it.
  const int maxChars = save && limits ? PPSpindleModel::kMaxCodeChars : -1;
  const auto range = [limits](double max) { return limits ? max : -1.0; };
  const std::function<bool()> fields[] = {
      [&] { return ppx::Text(save, Control(kCode), m_model.Code, maxChars); },
      [&] { return ppx::Text(save, Control(kClockwise), m_model.ClockwiseRotationCode, maxChars); },
      [&] { return ppx::Text(save, Control(kCClockwise), m_model.CClockwiseRotationCode, maxChars); },
      [&] { return ppx::Text(save, Control(kOff), m_model.OffCode, maxChars); },
      [&] { return ppx::Text(save, Control(kSurfaceSpeed), m_model.ConstantSurfaceSpeed, maxChars); },
      [&] { return ppx::Text(save, Control(kRotationSpeed), m_model.ConstantRotationSpeed, maxChars); },
      [&] { return ppx::Text(save, Control(kSample), m_model.Sample); },
      [&] {
        return ppx::Double(save, Control(kHighValue), m_model.HighValue, 0.0, range(PPSpindleModel::kHighValueMax));
      },
      [&] {
        return ppx::Double(save, Control(kLowValue), m_model.LowValue, 0.0, range(PPSpindleModel::kLowValueMax));
      },
      [&] {
        return ppx::ScaleFactor(save, Control(kScaleFactor), m_model.ScaleFactor, 0.0,
                                range(PPSpindleModel::kScaleFactorMax));
      },
      [&] {
        return ppx::Int(save, Control(kDecimals), m_model.NumOfDecimalPlaces, 0,
                        limits ? PPSpindleModel::kMaxDecimals : -1);
      },
      [&] {
        ppx::Check(save, Control(kTrailingZeros), m_model.ShowSpindleTrailingZeros);
        return true;
      },
  };
  bool ok = true;
  for (const auto& field : fields) {
    if (field()) continue;
    ok = false;
    if (limits) break;
  }
  return ok;
}

void CPPSpindle::OnInitDialog() {
  UpdateData(false);
  MakeSampleField(Control(kSample));
  ppx::ConnectBuddySpin(Control(kHighSpin), Control(kHighValue), 0, kSpinMax);
  ppx::ConnectBuddySpin(Control(kLowSpin), Control(kLowValue), 0, kSpinMax);
  ppx::ConnectBuddySpin(Control(kDecimalsSpin), Control(kDecimals), 0, kSpinMax);
  ppx::ConnectSpin(Control(kScaleSpin), [this](bool up) { OnScaleFactorSpin(up ? -1 : 1); });

  for (int id : {kClockwise, kCClockwise, kDecimals, kCode, kOff, kSurfaceSpeed, kRotationSpeed})
    if (auto* edit = ControlAs<QLineEdit>(id))
      connect(edit, &QLineEdit::textChanged, this, [this] { NotifySheetChanged(); });
  for (int id : {kHighValue, kLowValue, kScaleFactor})
    if (auto* edit = ControlAs<QLineEdit>(id))
      connect(edit, &QLineEdit::textChanged, this, [this, id] { OnFilteredNumberChanged(id); });
  if (auto* block = ControlAs<QLineEdit>(kBlock)) {
    connect(block, &QLineEdit::textChanged, this, [this] { OnBlockChanged(); });
    ppx::ConnectTemplateFocus(block, [this, block] {
      TakeTyped();
      m_model.Block = block->text().toStdU16String();
    });
  }
  if (auto* box = ControlAs<QAbstractButton>(kTrailingZeros))
    connect(box, &QAbstractButton::clicked, this, [this] { NotifySheetChanged(); });
  if (auto* standard = ControlAs<QAbstractButton>(kStandard))
    connect(standard, &QAbstractButton::clicked, this, [this] { OnStandard(); });

  EnableTrailingZeros();
  // The edit's change signal copies the template back; not yet counted.
  if (auto* block = ControlAs<QLineEdit>(kBlock)) block->setText(QString::fromStdU16String(m_model.Block));
  UpdateSample();
  m_bInitialized = 1;
  UpdateData(false);
}

void CPPSpindle::NotifySheetChanged() {
  if (!m_bInitialized) return;
  TakeTyped();
  CountChange();
  // The sample copies the sheet into the record itself; without a template
  // the record and the variables are brought up to date all the same.
  if (m_model.Block.empty() && Sheet()) Sheet()->ToRecord();
  UpdateSample();
  EnableTrailingZeros();
}

void CPPSpindle::OnBlockChanged() {
  TakeTyped();
  if (auto* block = ControlAs<QLineEdit>(kBlock)) m_model.Block = block->text().toStdU16String();
  NotifySheetChanged();
}

void CPPSpindle::OnFilteredNumberChanged(int id) {
  // A half-typed number ("", "-", ".") is neither a change nor a reason to
  // rebuild the sample.
  if (EditIsNumber(Control(id))) NotifySheetChanged();
}

void CPPSpindle::EnableTrailingZeros() {
  if (QWidget* box = Control(kTrailingZeros)) box->setEnabled(m_model.TrailingZerosEnabled());
}

void CPPSpindle::OnStandard() {
  m_model.Block = m_model.StandardTemplate();
  // A single-line edit reports the new text, which counts as a change, also
  // when it shows that text already (the line edit itself keeps quiet then).
  if (auto* block = ControlAs<QLineEdit>(kBlock)) {
    const QString text = QString::fromStdU16String(m_model.Block);
    if (block->text() == text) OnBlockChanged();
    else block->setText(text);
  }
  UpdateSample();
  UpdateData(false);
}

void CPPSpindle::OnSetActive() {
  CQLWPropertyPage::OnSetActive();
  // The sample follows the General page's signs and formats.
  if (Dialog()) UpdateSample();
}

void CPPSpindle::UpdateSample() {
  if (m_model.Block.empty()) m_model.Sample.clear();
  else m_model.BuildSample(ppx::RefreshSheet(this));
  if (auto* sample = ControlAs<QLineEdit>(kSample)) {
    const QString text = QString::fromStdU16String(m_model.Sample);
    if (sample->text() != text) {
      sample->setText(text);
      sample->setCursorPosition(0);
    }
  }
}

void CPPSpindle::OnScaleFactorSpin(int delta) {
  TakeTyped();
  m_model.StepScaleFactor(delta);
  UpdateData(false);
  CountChange();
}

#include "moc_PPSpindle.cpp"
