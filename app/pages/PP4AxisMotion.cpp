// The "Multi Axis Motion" page of the property sheet (dialog 172).
#include "app/pages/PP4AxisMotion.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "app/DecimalEdit.h"
#include "app/pages/PPExchange.h"

namespace {

enum : int {
  IDC_FIRST_AXIS = 1182,
  IDC_SECOND_AXIS = 1183,
  IDC_THIRD_AXIS = 1184,
  IDC_CW_ROTATION = 1185,
  IDC_CCW_ROTATION = 1186,
  IDC_IGNORE_DIRECTION = 1231,
  IDC_SCALE = 1187,
  IDC_SPIN_SCALE = 1188,
  IDC_DECIMALS = 1189,
  IDC_SPIN_DECIMALS = 1190,
  IDC_TRAILING_ZEROS = 1191,
  IDC_LINEAR_BLOCK = 1198,
  IDC_LINEAR_STANDARD = 1193,
  IDC_LINEAR_SAMPLE = 1199,
  IDC_RAPID_BLOCK = 1144,
  IDC_RAPID_STANDARD = 1143,
  IDC_RAPID_SAMPLE = 1105,
};

constexpr int kDecimalsSpinMax = 8;

}  // namespace

CPP4AxisMotion::CPP4AxisMotion() : CQLWPropertyPage(172, QStringLiteral("Multi Axis Motion")) {}

CPP4AxisMotion::~CPP4AxisMotion() {
  // The template edits lose the focus while they are destroyed, after
  // this page is gone: they must not report it.
  ppx::DisconnectTemplateFocus(Control(IDC_LINEAR_BLOCK));
  ppx::DisconnectTemplateFocus(Control(IDC_RAPID_BLOCK));
}

// The two block templates take no part in this exchange. TakeTemplates reads them from their
// edits, and OnInitDialog and the "Standard" buttons write them, so UpdateData(false) never
// rewrites a template while it is being typed.
bool CPP4AxisMotion::UpdateData(bool save) {
  PP4AxisMotionModel& m = m_model;
  // Check boxes and radio buttons first: they cannot be refused, so a
  // half-typed number elsewhere never holds back what they enable.
  ppx::Check(save, Control(IDC_IGNORE_DIRECTION), m.IgnoreRotationDirMacro);
  ppx::Check(save, Control(IDC_TRAILING_ZEROS), m.ShowTrailingZeros);
  // The chain stops at the first field that is refused, and the fields after it are not read. If
  // the scale factor is refused, the five texts before it are already in the model, while the
  // decimal places keep their old value.
  const bool ok = ppx::Text(save, Control(IDC_FIRST_AXIS), m.Aaxis) &&
                  ppx::Text(save, Control(IDC_SECOND_AXIS), m.Baxis) &&
                  ppx::Text(save, Control(IDC_THIRD_AXIS), m.Caxis) &&
                  ppx::Text(save, Control(IDC_CW_ROTATION), m.ClockwiseRotation) &&
                  ppx::Text(save, Control(IDC_CCW_ROTATION), m.CClockwiseRotation) &&
                  ppx::Double(save, Control(IDC_SCALE), m.ScaleFactor) &&
                  ppx::Int(save, Control(IDC_DECIMALS), m.NumOfDecimalPlaces);
  if (!ok) return false;
  // The samples are output only: they go from the model to the page, never back.
  if (!save) {
    ppx::SetText(Control(IDC_LINEAR_SAMPLE), m.LinearSample);
    ppx::SetText(Control(IDC_RAPID_SAMPLE), m.RapidSample);
  }
  return true;
}

// Signals are connected before the controls are filled. NotifySheetChanged returns at once until
// m_bInitialized is set, so the filling counts as no change.
void CPP4AxisMotion::OnInitDialog() {
  for (int id : {IDC_FIRST_AXIS, IDC_SECOND_AXIS, IDC_THIRD_AXIS, IDC_CW_ROTATION, IDC_CCW_ROTATION, IDC_DECIMALS})
    if (auto* edit = ControlAs<QLineEdit>(id))
      connect(edit, &QLineEdit::textChanged, this, [this] { NotifySheetChanged(); });
  if (auto* edit = ControlAs<QLineEdit>(IDC_SCALE))
    connect(edit, &QLineEdit::textChanged, this, [this] {
      // Text that is not yet a number is left alone by this handler: it is not taken and counts no
      // change until it reads as a number.
      if (EditIsNumber(Control(IDC_SCALE))) NotifySheetChanged();
    });
  for (int id : {IDC_LINEAR_BLOCK, IDC_RAPID_BLOCK}) {
    if (auto* edit = ControlAs<QPlainTextEdit>(id))
      connect(edit, &QPlainTextEdit::textChanged, this, [this] {
        // This test can't be left to NotifySheetChanged, because TakeTemplates runs before it and
        // reads both edits. While OnInitDialog fills the linear edit, the rapid edit is not filled
        // yet, and its text would replace the stored RapidBlock.
        if (!m_bInitialized) return;
        // The templates must be in the model first, since NotifySheetChanged rebuilds the samples
        // from the model and not from the edits.
        TakeTemplates();
        NotifySheetChanged();
      });
    // Losing the focus takes the values without CountChange, so merely tabbing through a template
    // doesn't mark the sheet as changed.
    ppx::ConnectTemplateFocus(Control(id), [this] {
      TakeTemplates();
      ppx::TakeQuietly(this);
    });
  }
  for (int id : {IDC_TRAILING_ZEROS, IDC_IGNORE_DIRECTION})
    if (auto* box = ControlAs<QAbstractButton>(id))
      connect(box, &QAbstractButton::clicked, this, [this] { NotifySheetChanged(); });
  if (auto* button = ControlAs<QAbstractButton>(IDC_LINEAR_STANDARD))
    connect(button, &QAbstractButton::clicked, this, [this] { OnDefaultLinear(); });
  if (auto* button = ControlAs<QAbstractButton>(IDC_RAPID_STANDARD))
    connect(button, &QAbstractButton::clicked, this, [this] { OnDefaultRapid(); });
  ppx::ConnectSpin(Control(IDC_SPIN_SCALE), [this](bool up) { StepScaleFactor(up); });
  ppx::ConnectBuddySpin(Control(IDC_SPIN_DECIMALS), Control(IDC_DECIMALS), 0, kDecimalsSpinMax);
  MakeSampleField(Control(IDC_LINEAR_SAMPLE));
  MakeSampleField(Control(IDC_RAPID_SAMPLE));

  UpdateData(false);
  ppx::SetText(Control(IDC_LINEAR_BLOCK), m_model.LinearBlock);
  ppx::SetText(Control(IDC_RAPID_BLOCK), m_model.RapidBlock);
  // The box follows the decimal places: with 3 it is enabled, with 0 there are no decimals to pad
  // and it is disabled.
  ppx::Enable({Control(IDC_TRAILING_ZEROS)}, m_model.TrailingZerosEnabled());
  m_bInitialized = 1;
  UpdateSample();
  UpdateData(false);
}

void CPP4AxisMotion::OnSetActive() {
  UpdateSample();
  CQLWPropertyPage::OnSetActive();
  // UpdateSample tests Dialog() itself, but UpdateData does not, so the test is repeated here.
  if (Dialog()) UpdateData(false);
}

void CPP4AxisMotion::TakeTemplates() {
  m_model.LinearBlock = ppx::GetText(Control(IDC_LINEAR_BLOCK));
  m_model.RapidBlock = ppx::GetText(Control(IDC_RAPID_BLOCK));
}

// The values are taken before the sample and the enabling, which both work from the model. The
// controls are not written back here, so a half-typed value stays as typed; after a refusal the
// enabling follows the last decimal places that were accepted.
void CPP4AxisMotion::NotifySheetChanged() {
  if (!m_bInitialized) return;
  ppx::TakeQuietly(this);
  UpdateSample();
  CountChange();
  ppx::Enable({Control(IDC_TRAILING_ZEROS)}, m_model.TrailingZerosEnabled());
}

// The model gets the template directly, because NotifySheetChanged does not read the template
// edits. The linear sample is therefore built from the new text.
void CPP4AxisMotion::OnDefaultLinear() {
  m_model.LinearBlock = PP4AxisMotionModel::DefaultLinearTemplate();
  ppx::SetText(Control(IDC_LINEAR_BLOCK), m_model.LinearBlock);
  NotifySheetChanged();
}

void CPP4AxisMotion::OnDefaultRapid() {
  m_model.RapidBlock = PP4AxisMotionModel::DefaultRapidTemplate();
  ppx::SetText(Control(IDC_RAPID_BLOCK), m_model.RapidBlock);
  NotifySheetChanged();
}

// The page is read first so that the step starts from what the user typed: 5 in the edit becomes 6
// with the up arrow.
void CPP4AxisMotion::StepScaleFactor(bool up) {
  ppx::TakeQuietly(this);
  m_model.ScaleFactor = AxisMotionStepScaleFactor(m_model.ScaleFactor, up);
  UpdateData(false);
  CountChange();
}

void CPP4AxisMotion::UpdateSample() {
  if (!Dialog()) return;
  // One filled template is enough to refresh the sheet, and that single refresh serves both
  // samples. If no table comes back, the samples keep their previous text.
  if (m_model.LinearBlock.empty() && m_model.RapidBlock.empty()) {
    m_model.LinearSample.clear();
    m_model.RapidSample.clear();
  } else if (Tab_t* tab = ppx::RefreshSheet(this)) {
    m_model.BuildSamples(tab);
  }
  ppx::SetText(Control(IDC_LINEAR_SAMPLE), m_model.LinearSample);
  ppx::SetText(Control(IDC_RAPID_SAMPLE), m_model.RapidSample);
}

#include "moc_PP4AxisMotion.cpp"
