// The "Cycles" page of the property sheet (dialog 135).
#include "app/pages/PPCycles.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <charconv>
#include <functional>

#include "app/DecimalEdit.h"
#include "app/QLWPropertySheet.h"
#include "app/Resources.h"
#include "app/SheetTransfer.h"
#include "app/pages/PPExchange.h"

namespace {

enum : int {
  kCode = 1052,
  kBlock = 1112,
  kOptimize = 1174,
  kCoordLabel = 1228,
  kCoordBlock = 1150,
  kScaleFactor = 1145,
  kScaleSpin = 1050,
  kDwellDecimals = 1151,
  kDwellDecimalsSpin = 1158,
  kFirstDepth = 1146,
  kFirstDepthSpin = 1232,
  kFirstDepthDecimals = 1234,
  kFirstDepthDecimalsSpin = 1233,
  kSpinMax = 32767,
};

// A real number goes into its edit only when the edit does not already
// show that value, so that "1." or "0.50" being typed stays as typed.
void PutDouble(QWidget* edit, double value) {
  double shown = 0.0;
  if (ppx::ParseDouble(ppx::GetText(edit), &shown) && shown == value) return;
  ppx::Double(false, edit, value);
}

// Single precision is shown with the fewest digits that read back as the
// same value ("0.1", not "0.100000001490116"; "12345.25", not "12345.2"), so
// taking the edit again never changes the setting.
void PutFloat(QWidget* edit, float value) {
  double shown = 0.0;
  if (ppx::ParseDouble(ppx::GetText(edit), &shown) && static_cast<float>(shown) == value) return;
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  ppx::SetText(edit, std::u16string(buffer, result.ptr));
}

bool TakeFloat(QWidget* edit, float& member) {
  double value = member;
  // Beyond single precision a value would turn into infinity. The one float
  // of the page is a scale factor, which is never 0.
  if (!ppx::ScaleFactor(true, edit, value, -3.4e38, 3.4e38)) return false;
  member = static_cast<float>(value);
  return true;
}

}  // namespace

CPPCycles::CPPCycles() : CQLWPropertyPage(135, QStringLiteral("Cycles")) {
  // The names come from the resources in force now, so a satellite library
  // gives them in its language.
  for (int i = 0; i < PPCyclesModel::kCycleCount; ++i)
    m_model.CycleNames[i] = QlwString(SheetCycleNameId(i)).toStdU16String();
}

QStringList CPPCycles::CycleNames() const {
  QStringList names;
  for (const std::u16string& name : m_model.CycleNames) names.append(QString::fromStdU16String(name));
  return names;
}

void CPPCycles::SelectCycle(const QString& name) {
  if (name.isEmpty()) return;
  m_model.SelectCycle(name.toStdU16String());
  ShowCycle();
}

void CPPCycles::SelectCycleIndex(int index) {
  m_model.SelectCycleIndex(index);
  ShowCycle();
}

bool CPPCycles::Exchange(bool save, bool limits) {
  const int maxChars = save && limits ? PPCyclesModel::kMaxCodeChars : -1;
  const int maxDecimals = limits ? PPCyclesModel::kMaxDecimals : -1;
  if (!ppx::Text(save, Control(kCode), m_model.CurrentCode, maxChars)) return false;
  ppx::Check(save, Control(kOptimize), m_model.Optimize);
  if (!save) {
    PutDouble(Control(kScaleFactor), m_model.ScaleFactor);
    ppx::Int(false, Control(kDwellDecimals), m_model.NumOfDecimalPlacesForDwell);
    PutFloat(Control(kFirstDepth), m_model.ScaleFactorThreadFirstDepth);
    ppx::Int(false, Control(kFirstDepthDecimals), m_model.NumOfDecimalPlacesForThreadFirstDepth);
    return true;
  }
  const std::function<bool()> numbers[] = {
      [&] { return ppx::ScaleFactor(true, Control(kScaleFactor), m_model.ScaleFactor); },
      [&] { return ppx::Int(true, Control(kDwellDecimals), m_model.NumOfDecimalPlacesForDwell, 0, maxDecimals); },
      [&] { return TakeFloat(Control(kFirstDepth), m_model.ScaleFactorThreadFirstDepth); },
      [&] {
        return ppx::Int(true, Control(kFirstDepthDecimals), m_model.NumOfDecimalPlacesForThreadFirstDepth, 0,
                        maxDecimals);
      },
  };
  bool ok = true;
  for (const auto& number : numbers) {
    if (number()) continue;
    ok = false;
    if (limits) break;
  }
  return ok;
}

bool CPPCycles::UpdateData(bool saveAndValidate) {
  if (!Exchange(saveAndValidate, !m_bTyping) && !m_bTyping) return false;
  // The shown cycle's texts are in the model already (every keystroke
  // reaches it); taking them again keeps a save that follows a typed text
  // in step with the edits.
  if (saveAndValidate && m_bInitialized) {
    m_model.StoreCurrent(ppx::GetText(Control(kBlock)));
    if (m_model.Optimize && Control(kCoordBlock) && Control(kCoordBlock)->isEnabled())
      m_model.OptCycleCoordBlk = ppx::GetText(Control(kCoordBlock));
  }
  return true;
}

void CPPCycles::TakeTyped() {
  m_bTyping = true;
  ppx::TakeQuietly(this);
  m_bTyping = false;
}

void CPPCycles::OnInitDialog() {
  Exchange(false, false);
  EnableCoordinateBlock();
  ppx::ConnectBuddySpin(Control(kDwellDecimalsSpin), Control(kDwellDecimals), 0, kSpinMax);
  // Both whole-number arrows count upwards; a spin left at the control's
  // own downward range would lower the decimals on the up arrow.
  ppx::ConnectBuddySpin(Control(kFirstDepthDecimalsSpin), Control(kFirstDepthDecimals), 0, kSpinMax);
  ppx::ConnectSpin(Control(kScaleSpin), [this](bool up) { OnSpin(up ? -1 : 1, false); });
  ppx::ConnectSpin(Control(kFirstDepthSpin), [this](bool up) { OnSpin(up ? -1 : 1, true); });

  if (auto* block = ControlAs<QPlainTextEdit>(kBlock)) {
    connect(block, &QPlainTextEdit::textChanged, this, [this] { NotifySheetChanged(); });
    ppx::ConnectTemplateFocus(block, nullptr);
  }
  for (int id : {kCode, kCoordBlock, kDwellDecimals, kFirstDepthDecimals})
    if (auto* edit = ControlAs<QLineEdit>(id))
      connect(edit, &QLineEdit::textChanged, this, [this] { NotifySheetChanged(); });
  // Real numbers follow the editor's rule for half-typed numbers.
  for (int id : {kScaleFactor, kFirstDepth})
    if (auto* edit = ControlAs<QLineEdit>(id))
      connect(edit, &QLineEdit::textChanged, this, [this, id] {
        if (EditIsNumber(Control(id))) NotifySheetChanged();
      });
  ppx::ConnectTemplateFocus(Control(kCoordBlock), [this] { NotifySheetChanged(); });
  if (auto* box = ControlAs<QAbstractButton>(kOptimize))
    connect(box, &QAbstractButton::clicked, this, [this] { OnOptimize(); });

  ShowCycle();
}

void CPPCycles::ShowCycle() {
  if (!IsCreated()) return;
  m_bInitialized = 0;
  ppx::SetText(Control(kBlock), m_model.Block[m_model.CurrentCycle]);
  m_model.LoadCurrent();
  Exchange(false, false);
  if (m_model.Optimize && Control(kCoordBlock) && Control(kCoordBlock)->isEnabled())
    ppx::SetText(Control(kCoordBlock), m_model.OptCycleCoordBlk);
  ppx::Enable({Control(kFirstDepth), Control(kFirstDepthSpin), Control(kFirstDepthDecimals),
               Control(kFirstDepthDecimalsSpin)},
              m_model.FirstDepthEnabled());
  m_bInitialized = 1;
}

void CPPCycles::NotifySheetChanged() {
  if (!m_bInitialized) return;
  TakeTyped();
  m_model.StoreCurrent(ppx::GetText(Control(kBlock)));
  if (m_model.Optimize && Control(kCoordBlock) && Control(kCoordBlock)->isEnabled())
    m_model.OptCycleCoordBlk = ppx::GetText(Control(kCoordBlock));
  // The controls were just taken: putting the members back would only put
  // the old value over a number that the user has emptied to retype.
  CountChange();
}

void CPPCycles::EnableCoordinateBlock() {
  ppx::Enable({Control(kCoordLabel), Control(kCoordBlock)}, m_model.Optimize != 0);
}

void CPPCycles::OnOptimize() {
  TakeTyped();
  if (!m_model.Optimize) {
    m_model.SetOptimize(0);
    ppx::SetText(Control(kCoordBlock), m_model.OptCycleCoordBlk);
  }
  Exchange(false, false);
  EnableCoordinateBlock();
  NotifySheetChanged();
}

void CPPCycles::OnSpin(int delta, bool firstDepth) {
  TakeTyped();
  if (firstDepth) m_model.StepFirstDepth(delta);
  else m_model.StepScaleFactor(delta);
  Exchange(false, false);
  CountChange();
}

#include "moc_PPCycles.cpp"
