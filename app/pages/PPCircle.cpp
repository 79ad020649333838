// The "Circle" page of the property sheet (dialog 159).
#include "app/pages/PPCircle.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "app/PageHost.h"
#include "app/Resources.h"
#include "app/pages/PPExchange.h"

namespace {

enum : int {
  IDC_CW_CODE = 1054,
  IDC_CCW_CODE = 1056,
  IDC_XY_CODE = 1058,
  IDC_ZX_CODE = 1061,
  IDC_YZ_CODE = 1060,
  IDC_FORMAT_IJK_R = 1125,
  IDC_FORMAT_IJK = 1126,
  IDC_FORMAT_R = 1127,
  IDC_MODAL = 1131,
  IDC_SIGNED_RADIUS = 1213,
  IDC_CENTER_ABSOLUTE = 1094,
  // CIRCLE_ArcCenterCoordinate 1 is the centre minus the start (the usual
  // I, J, K), 2 the start minus the centre: the buttons in value order.
  IDC_START_TO_CENTER = 1096,
  IDC_CENTER_TO_START = 1095,
  IDC_UNSIGNED = 1097,
  IDC_PLANE_LIST = 1210,
  IDC_BLOCK = 1140,
  IDC_STANDARD = 1141,
  IDC_SAMPLE = 1103,
  IDC_LIMIT_ARCS = 1174,
  IDC_LIMIT_ANGLE = 1145,
};

enum : int {
  IDS_PLANE_XY = 410,
  IDS_PLANE_ZX = 411,
  IDS_PLANE_YZ = 412,
  IDS_CHOOSE_PLANE = 415,
};

constexpr int kCodeMax = PPCircleModel::kMaxCodeChars;
constexpr double kAngleMax = 360.0;
constexpr int kListWidth = 350;

}  // namespace

CPPCircle::CPPCircle() : CQLWPropertyPage(159, QStringLiteral("Circle")) {}

CPPCircle::~CPPCircle() {
  // The template edits lose the focus while they are destroyed, after
  // this page is gone: they must not report it.
  ppx::DisconnectTemplateFocus(Control(IDC_BLOCK));
}

bool CPPCircle::UpdateData(bool save) {
  PPCircleModel& m = m_model;
  // Check boxes and radio buttons first: they cannot be refused, so a
  // half-typed number elsewhere never holds back what they enable.
  ppx::Radio(save, {Control(IDC_FORMAT_IJK_R), Control(IDC_FORMAT_IJK), Control(IDC_FORMAT_R)}, m.Format);
  ppx::Check(save, Control(IDC_MODAL), m.Modal);
  ppx::Check(save, Control(IDC_SIGNED_RADIUS), m.SignedRadius);
  ppx::Radio(save,
             {Control(IDC_CENTER_ABSOLUTE), Control(IDC_START_TO_CENTER), Control(IDC_CENTER_TO_START),
              Control(IDC_UNSIGNED)},
             m.ArcCenterCoordinate);
  ppx::Check(save, Control(IDC_LIMIT_ARCS), m.LimitArcs);
  const bool ok = ppx::Text(save, Control(IDC_CW_CODE), m.ClockwiseArcCode, kCodeMax) &&
                  ppx::Text(save, Control(IDC_CCW_CODE), m.CClockwiseArcCode, kCodeMax) &&
                  ppx::Text(save, Control(IDC_XY_CODE), m.XYPlaneCode, kCodeMax) &&
                  ppx::Text(save, Control(IDC_ZX_CODE), m.ZXPlaneCode, kCodeMax) &&
                  ppx::Text(save, Control(IDC_YZ_CODE), m.YZPlaneCode, kCodeMax) &&
                  ppx::Double(save, Control(IDC_LIMIT_ANGLE), m.LimitAngle, 0.0, kAngleMax);
  if (!ok) return false;
  if (!save) ppx::SetText(Control(IDC_SAMPLE), m.Sample);
  return true;
}

void CPPCircle::OnInitDialog() {
  for (int id : {IDC_CW_CODE, IDC_CCW_CODE, IDC_XY_CODE, IDC_YZ_CODE, IDC_ZX_CODE, IDC_LIMIT_ANGLE})
    if (auto* edit = ControlAs<QLineEdit>(id))
      connect(edit, &QLineEdit::textChanged, this, [this] { NotifySheetChanged(); });
  if (auto* edit = ControlAs<QPlainTextEdit>(IDC_BLOCK))
    connect(edit, &QPlainTextEdit::textChanged, this, [this] { NotifySheetChanged(); });
  // Leaving the template takes it; only an edit counts as a change.
  ppx::ConnectTemplateFocus(Control(IDC_BLOCK), [this] { TakeAndRefresh(); });
  auto onClick = [this](int id, auto handler) {
    if (auto* button = ControlAs<QAbstractButton>(id)) connect(button, &QAbstractButton::clicked, this, handler);
  };
  for (int id : {IDC_CENTER_ABSOLUTE, IDC_START_TO_CENTER, IDC_CENTER_TO_START, IDC_UNSIGNED})
    onClick(id, [this] { OnCenterClicked(); });
  for (int id : {IDC_FORMAT_IJK_R, IDC_FORMAT_IJK, IDC_FORMAT_R}) onClick(id, [this] { OnFormatClicked(); });
  // A check box's click always changes its value.
  for (int id : {IDC_MODAL, IDC_LIMIT_ARCS, IDC_SIGNED_RADIUS}) onClick(id, [this] { NotifySheetChanged(); });
  onClick(IDC_STANDARD, [this] { OnDefaultTemplates(); });
  ppx::ConnectListActivity(Control(IDC_PLANE_LIST), [this] {
    OnPlaneSelected();
    NotifySheetChanged();
  });
  MakeSampleField(Control(IDC_SAMPLE));

  ppx::SetupList(Control(IDC_PLANE_LIST), QlwString(IDS_CHOOSE_PLANE).toStdU16String(), kListWidth,
                 {QlwString(IDS_PLANE_XY).toStdU16String(), QlwString(IDS_PLANE_ZX).toStdU16String(),
                  QlwString(IDS_PLANE_YZ).toStdU16String()});
  UpdateData(false);
  m_model.SwitchPlanes = CIRCLE_PLANE_XY;
  ppx::SelectRow(Control(IDC_PLANE_LIST), m_model.SwitchPlanes);
  ppx::SetText(Control(IDC_BLOCK), *m_model.SelectedTemplate());
  EnableCenter();
  ppx::Enable({Control(IDC_LIMIT_ANGLE)}, m_model.LimitAngleEnabled());
  UpdateSample();
  UpdateData(false);
  m_bInitialized = 1;
}

void CPPCircle::OnSetActive() {
  CQLWPropertyPage::OnSetActive();
  if (!Dialog()) return;
  UpdateData(false);
  // The sample follows the General and Motion pages' formats.
  UpdateSample();
}

void CPPCircle::EnableCenter() {
  ppx::Enable({Control(IDC_CENTER_ABSOLUTE), Control(IDC_START_TO_CENTER), Control(IDC_CENTER_TO_START),
               Control(IDC_UNSIGNED)},
              m_model.CenterEnabled());
}

void CPPCircle::NotifySheetChanged() {
  if (!m_bInitialized) return;
  CountChange();
  TakeAndRefresh();
}

void CPPCircle::TakeAndRefresh() {
  if (!m_bInitialized) return;
  const bool taken = ppx::TakeQuietly(this);
  ppx::Enable({Control(IDC_LIMIT_ANGLE)}, m_model.LimitAngleEnabled());
  if (std::u16string* tmpl = m_model.SelectedTemplate()) *tmpl = ppx::GetText(Control(IDC_BLOCK));
  UpdateSample();
  // A value refused while it is typed stays in its edit as typed (putting
  // the members back would overwrite it at every keystroke).
  if (taken)
    UpdateData(false);
  else
    ppx::SetText(Control(IDC_SAMPLE), m_model.Sample);
}

// The radio groups take the user's choice from their own buttons, whatever
// another field holds at that moment (a half-typed angle): a choice taken
// only with a later edit would skip the new templates and centre enabling.
void CPPCircle::OnCenterClicked() {
  const int before = m_model.ArcCenterCoordinate;
  ppx::Radio(true,
             {Control(IDC_CENTER_ABSOLUTE), Control(IDC_START_TO_CENTER), Control(IDC_CENTER_TO_START),
              Control(IDC_UNSIGNED)},
             m_model.ArcCenterCoordinate);
  if (m_model.ArcCenterCoordinate != before) NotifySheetChanged();
}

void CPPCircle::OnFormatClicked() {
  const int before = m_model.Format;
  ppx::Radio(true, {Control(IDC_FORMAT_IJK_R), Control(IDC_FORMAT_IJK), Control(IDC_FORMAT_R)}, m_model.Format);
  if (m_model.Format == before) return;
  EnableCenter();
  NotifySheetChanged();
  OnDefaultTemplates();
}

void CPPCircle::OnDefaultTemplates() {
  // The record is brought up to date first, so that the templates follow
  // the output format just chosen even when no sample was built since.
  ppx::RefreshSheet(this);
  const CQLWPageHost* sheet = Sheet();
  const PostDefinition_t* def = sheet ? sheet->m_pDefinition : nullptr;
  m_model.SetDefaultTemplates(def ? def->Motion.Order : 0, def ? def->Circle.Format : m_model.Format);
  if (const std::u16string* tmpl = m_model.SelectedTemplate()) ppx::SetText(Control(IDC_BLOCK), *tmpl);
  UpdateSample();
  UpdateData(false);
}

void CPPCircle::OnPlaneSelected() {
  ppx::TakeQuietly(this);
  const int row = ppx::SelectedRow(Control(IDC_PLANE_LIST));
  // A click beside the rows keeps the plane that was chosen, so that the
  // edit and the saved setting always name a plane.
  if (row < 0) {
    ppx::SelectRow(Control(IDC_PLANE_LIST), m_model.SwitchPlanes);
  } else {
    m_model.SwitchPlanes = row;
  }
  if (const std::u16string* tmpl = m_model.SelectedTemplate()) ppx::SetText(Control(IDC_BLOCK), *tmpl);
  UpdateData(false);
}

void CPPCircle::UpdateSample() {
  if (!m_model.HasSampleTemplate()) {
    m_model.Sample.clear();
  } else if (Tab_t* tab = ppx::RefreshSheet(this)) {
    m_model.BuildSample(tab);
  }
}

#include "moc_PPCircle.cpp"
