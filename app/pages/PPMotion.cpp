// The "Motion" page of the property sheet (dialog 108).
#include "app/pages/PPMotion.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "app/DecimalEdit.h"
#include "app/PageHost.h"
#include "app/pages/PPExchange.h"

namespace {

// Binds the codes, templates, scale factors and number format of linear and rapid moves to
// PPMotionModel and keeps two samples in step with them. Codes, numbers and check boxes travel
// through UpdateData, while the two templates bypass it and are read by TakeTemplates. Typing,
// check box clicks and the standard buttons end in NotifySheetChanged, which takes the controls,
// rebuilds the samples and counts the change. The scale factor arrows write the model themselves
// and leave the samples alone.
enum : int {
  IDC_LINEAR_CODE = 1036,
  IDC_LINEAR_BLOCK = 1140,
  IDC_LINEAR_STANDARD = 1141,
  IDC_LINEAR_SAMPLE = 1103,
  IDC_CUT_MACRO = 1169,
  IDC_RAPID_CODE = 1038,
  IDC_RAPID_BLOCK = 1142,
  IDC_RAPID_STANDARD = 1143,
  IDC_RAPID_SAMPLE = 1104,
  IDC_SCALE_X = 1200,
  IDC_SPIN_X = 1201,
  IDC_SCALE_Y = 1060,
  IDC_SPIN_Y = 1061,
  IDC_SCALE_Z = 1063,
  IDC_SPIN_Z = 1064,
  IDC_DECIMALS = 1051,
  IDC_SPIN_DECIMALS = 1052,
  IDC_TRAILING_ZEROS = 1167,
};

constexpr int kCodeMax = PPMotionModel::kMaxCodeChars;
// Bound for the decimal places in UpdateData; the arrows are given the wider kSpinMax instead.
constexpr int kDecimalsMax = 8;
constexpr int kSpinMax = 32767;

}  // namespace

CPPMotion::CPPMotion() : CQLWPropertyPage(108, QStringLiteral("Motion")) {}

CPPMotion::~CPPMotion() {
  // The template edits lose the focus while they are destroyed, after
  // this page is gone: they must not report it.
  ppx::DisconnectTemplateFocus(Control(IDC_LINEAR_BLOCK));
  ppx::DisconnectTemplateFocus(Control(IDC_RAPID_BLOCK));
}

bool CPPMotion::UpdateData(bool save) {
  PPMotionModel& m = m_model;
  // Check boxes and radio buttons first: they cannot be refused, so a
  // half-typed number elsewhere never holds back what they enable.
  ppx::Check(save, Control(IDC_TRAILING_ZEROS), m.ShowMotionTrailingZeros);
  ppx::Check(save, Control(IDC_CUT_MACRO), m.OutputCutMacroBeforePlunge);
  // The chain stops at the first refused field, and the members after it keep their earlier
  // values: a refused rapid code leaves the scale factors and decimal places unread.
  const bool ok = ppx::Text(save, Control(IDC_LINEAR_CODE), m.LinearMotionCode, kCodeMax) &&
                  ppx::Text(save, Control(IDC_RAPID_CODE), m.RapidMotionCode, kCodeMax) &&
                  ppx::ScaleFactor(save, Control(IDC_SCALE_X), m.ScaleFactorX) &&
                  ppx::ScaleFactor(save, Control(IDC_SCALE_Y), m.ScaleFactorY) &&
                  ppx::ScaleFactor(save, Control(IDC_SCALE_Z), m.ScaleFactorZ) &&
                  ppx::Int(save, Control(IDC_DECIMALS), m.NumOfDecimalPlaces, 0, kDecimalsMax);
  if (!ok) return false;
  return true;
}

void CPPMotion::OnInitDialog() {
  for (int id : {IDC_LINEAR_CODE, IDC_RAPID_CODE, IDC_DECIMALS})
    if (auto* edit = ControlAs<QLineEdit>(id))
      connect(edit, &QLineEdit::textChanged, this, [this] { NotifySheetChanged(); });
  // These edits go through OnRealChanged, which filters out text that is not yet a number.
  for (int id : {IDC_SCALE_X, IDC_SCALE_Y, IDC_SCALE_Z})
    if (auto* edit = ControlAs<QLineEdit>(id))
      connect(edit, &QLineEdit::textChanged, this, [this, id] { OnRealChanged(id); });
  // The linear template is a single-line edit and the rapid one a multi-line edit, hence the two
  // control classes here and the two ways of expanding them in BuildSamples.
  if (auto* edit = ControlAs<QLineEdit>(IDC_LINEAR_BLOCK))
    connect(edit, &QLineEdit::textChanged, this, [this] { OnTemplateChanged(); });
  if (auto* edit = ControlAs<QPlainTextEdit>(IDC_RAPID_BLOCK))
    connect(edit, &QPlainTextEdit::textChanged, this, [this] { OnTemplateChanged(); });
  for (int id : {IDC_LINEAR_BLOCK, IDC_RAPID_BLOCK})
    ppx::ConnectTemplateFocus(Control(id), [this] {
      // Read separately because UpdateData does not carry the templates.
      TakeTemplates();
      ppx::TakeQuietly(this);
    });
  // Qt emits clicked for the user's action but not for setChecked, so loading the boxes does not
  // report a change.
  for (int id : {IDC_TRAILING_ZEROS, IDC_CUT_MACRO})
    if (auto* box = ControlAs<QAbstractButton>(id))
      connect(box, &QAbstractButton::clicked, this, [this] { NotifySheetChanged(); });
  if (auto* button = ControlAs<QAbstractButton>(IDC_LINEAR_STANDARD))
    connect(button, &QAbstractButton::clicked, this, [this] { OnDefaultLinear(); });
  if (auto* button = ControlAs<QAbstractButton>(IDC_RAPID_STANDARD))
    connect(button, &QAbstractButton::clicked, this, [this] { OnDefaultRapid(); });
  ppx::ConnectSpin(Control(IDC_SPIN_X), [this](bool up) { StepScaleFactor(0, up); });
  ppx::ConnectSpin(Control(IDC_SPIN_Y), [this](bool up) { StepScaleFactor(1, up); });
  ppx::ConnectSpin(Control(IDC_SPIN_Z), [this](bool up) { StepScaleFactor(2, up); });
  ppx::ConnectBuddySpin(Control(IDC_SPIN_DECIMALS), Control(IDC_DECIMALS), 0, kSpinMax);
  MakeSampleField(Control(IDC_LINEAR_SAMPLE));
  MakeSampleField(Control(IDC_RAPID_SAMPLE));

  UpdateData(false);
  // Both template edits must be filled before UpdateSample, which reads them back into the model;
  // edits still empty would wipe the stored templates.
  ppx::SetText(Control(IDC_LINEAR_BLOCK), m_model.LinearBlock);
  ppx::SetText(Control(IDC_RAPID_BLOCK), m_model.RapidBlock);
  UpdateSample();
  // Changes signalled while the controls were being filled are ignored, because the handlers wait
  // for this flag.
  m_bInitialized = 1;
  ppx::Enable({Control(IDC_TRAILING_ZEROS)}, m_model.TrailingZerosEnabled());
}

void CPPMotion::OnSetActive() {
  UpdateSample();
  CQLWPropertyPage::OnSetActive();
  UpdateData(false);
}

void CPPMotion::NotifySheetChanged() {
  if (!m_bInitialized) return;
  // A refused value was reported once by this exchange; the sample is
  // rebuilt from what the model holds.
  ppx::TakeQuietly(this);
  // The controls were taken just above, so the exchange is not repeated.
  UpdateSample(false);
  CountChange();
  // Uses the decimal places just taken: 0 disables the box, any other number enables it.
  ppx::Enable({Control(IDC_TRAILING_ZEROS)}, m_model.TrailingZerosEnabled());
}

void CPPMotion::TakeTemplates() {
  m_model.LinearBlock = ppx::GetText(Control(IDC_LINEAR_BLOCK));
  m_model.RapidBlock = ppx::GetText(Control(IDC_RAPID_BLOCK));
}

void CPPMotion::OnTemplateChanged() {
  if (!m_bInitialized) return;
  TakeTemplates();
  NotifySheetChanged();
}

void CPPMotion::OnRealChanged(int id) {
  if (EditIsNumber(Control(id))) NotifySheetChanged();
}

void CPPMotion::OnDefaultLinear() {
  m_model.LinearBlock = m_model.DefaultLinearTemplate();
  // The edit must show the new text before the notification, since UpdateSample reads the template
  // from the edit and would otherwise restore the old one.
  ppx::SetText(Control(IDC_LINEAR_BLOCK), m_model.LinearBlock);
  NotifySheetChanged();
}

void CPPMotion::OnDefaultRapid() {
  // The modal flag as the last sample refresh left it in the record, not
  // the General page's check box.
  const CQLWPageHost* sheet = Sheet();
  // Without a sheet or record this is 0, which gives the second rapid line a G code of its own.
  const int modal = sheet && sheet->m_pDefinition ? sheet->m_pDefinition->General.ModalGCode : 0;
  m_model.RapidBlock = PPMotionModel::DefaultRapidTemplate(modal);
  ppx::SetText(Control(IDC_RAPID_BLOCK), m_model.RapidBlock);
  NotifySheetChanged();
}

void CPPMotion::StepScaleFactor(int axis, bool up) {
  // Takes a factor typed by hand first, so that the step starts from what the edit shows.
  ppx::TakeQuietly(this);
  double* factor = axis == 0 ? &m_model.ScaleFactorX : axis == 1 ? &m_model.ScaleFactorY : &m_model.ScaleFactorZ;
  *factor = MotionStepScaleFactor(*factor, up);
  UpdateData(false);
  CountChange();
}

void CPPMotion::UpdateSample(bool exchange) {
  if (!Dialog()) return;
  // NotifySheetChanged passes false because it has already exchanged the controls.
  if (exchange) ppx::TakeQuietly(this);
  TakeTemplates();
  // Without a table the samples built last are shown again.
  if (Tab_t* tab = ppx::RefreshSheet(this)) m_model.BuildSamples(tab);
  ppx::SetText(Control(IDC_LINEAR_SAMPLE), m_model.LinearSample);
  ppx::SetText(Control(IDC_RAPID_SAMPLE), m_model.RapidSample);
}

#include "moc_PPMotion.cpp"
