// The "Helical/Spiral" page of the property sheet (dialog 174).
#include "app/pages/PPHelixSpiral.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "app/PageHost.h"
#include "app/Resources.h"
#include "app/SheetTransfer.h"
#include "app/pages/PPExchange.h"

namespace {

// Edits the arc codes and block templates of six type and plane combinations through one shared
// set of controls. UpdateSample reads the two lists, loads the chosen combination into the model's
// Shown members and from there into the edits, then expands the template into the sample.
// NotifySheetChanged goes the other way and stores the edits into the combination UpdateSample
// last recorded. Typed text must therefore be stored before another choice is loaded, because
// loading overwrites the Shown members.
enum : int {
  IDC_TYPE_LIST = 1209,
  IDC_CW_CODE = 1054,
  IDC_CCW_CODE = 1056,
  IDC_PLANE_LIST = 1210,
  IDC_BLOCK = 1140,
  IDC_STANDARD = 1141,
  IDC_SAMPLE = 1103,
};

enum : int {
  IDS_HELIX = 408,
  IDS_SPIRAL = 409,
  IDS_PLANE_XY = 410,
  IDS_PLANE_ZX = 411,
  IDS_PLANE_YZ = 412,
  IDS_CHOOSE_TYPE = 414,
  IDS_CHOOSE_PLANE = 415,
};

constexpr int kListWidth = 350;

std::u16string Str(int id) { return QlwString(id).toStdU16String(); }

std::u16string Field(const char16_t* field, int size) { return SheetTextFromField(field, size); }

}  // namespace

CPPHelixSpiral::CPPHelixSpiral() : CQLWPropertyPage(174, QStringLiteral("Helical/Spiral")) {}

CPPHelixSpiral::~CPPHelixSpiral() {
  // The template edits lose the focus while they are destroyed, after
  // this page is gone: they must not report it.
  ppx::DisconnectTemplateFocus(Control(IDC_BLOCK));
}

// The template is not exchanged here: NotifySheetChanged reads it and UpdateSample writes it. No
// length limit is passed for the codes, and the page accepts whatever they hold.
bool CPPHelixSpiral::UpdateData(bool save) {
  ppx::Text(save, Control(IDC_CW_CODE), m_model.ShownClockwise);
  ppx::Text(save, Control(IDC_CCW_CODE), m_model.ShownCClockwise);
  // The sample is derived text, so it only goes out to its control and is not read back.
  if (!save) ppx::SetText(Control(IDC_SAMPLE), m_model.Sample);
  return true;
}

void CPPHelixSpiral::OnInitDialog() {
  for (int id : {IDC_CW_CODE, IDC_CCW_CODE})
    if (auto* edit = ControlAs<QLineEdit>(id))
      connect(edit, &QLineEdit::textChanged, this, [this] { NotifySheetChanged(); });
  if (auto* edit = ControlAs<QPlainTextEdit>(IDC_BLOCK))
    connect(edit, &QPlainTextEdit::textChanged, this, [this] { NotifySheetChanged(); });
  ppx::ConnectTemplateFocus(Control(IDC_BLOCK), nullptr);
  for (int id : {IDC_TYPE_LIST, IDC_PLANE_LIST}) ppx::ConnectListActivity(Control(id), [this] { UpdateSample(); });
  if (auto* button = ControlAs<QAbstractButton>(IDC_STANDARD))
    connect(button, &QAbstractButton::clicked, this, [this] { OnDefaultTemplates(); });
  MakeSampleField(Control(IDC_SAMPLE));

  // Row numbers serve directly as HELIX_TYPE_* values and, in the second list, as the plane index
  // of Template (0 XY, 1 ZX, 2 YZ), so the order of these strings must not change.
  ppx::SetupList(Control(IDC_TYPE_LIST), Str(IDS_CHOOSE_TYPE), kListWidth, {Str(IDS_HELIX), Str(IDS_SPIRAL)});
  ppx::SetupList(Control(IDC_PLANE_LIST), Str(IDS_CHOOSE_PLANE), kListWidth,
                 {Str(IDS_PLANE_XY), Str(IDS_PLANE_ZX), Str(IDS_PLANE_YZ)});
  UpdateData(false);
  UpdateSample();
  // Set last: until then NotifySheetChanged returns at once, and filling the controls above does
  // not count as a change.
  m_bInitialized = 1;
}

void CPPHelixSpiral::OnSetActive() {
  CQLWPropertyPage::OnSetActive();
  // The sample follows the Circle page's codes and the General page's formats.
  if (Dialog()) UpdateSample();
}

void CPPHelixSpiral::NotifySheetChanged() {
  if (!m_bInitialized) return;
  ppx::TakeQuietly(this);
  CountChange();
  // UpdateData leaves the template out, so it is fetched separately before StoreShown writes codes
  // and template together.
  m_model.ShownTemplate = ppx::GetText(Control(IDC_BLOCK));
  m_model.StoreShown();
  UpdateData(false);
}

void CPPHelixSpiral::UpdateSample() {
  ppx::TakeQuietly(this);
  QWidget* types = Control(IDC_TYPE_LIST);
  QWidget* planes = Control(IDC_PLANE_LIST);
  m_model.SelectedType = ppx::SelectedRow(types);
  // A negative row means nothing is chosen; model and list then both move to the first row, so
  // that they agree.
  if (m_model.SelectedType < 0) {
    m_model.SelectedType = 0;
    ppx::SelectRow(types, 0);
  }
  m_model.SelectedPlane = ppx::SelectedRow(planes);
  if (m_model.SelectedPlane < 0) {
    m_model.SelectedPlane = 0;
    ppx::SelectRow(planes, 0);
  }
  // Replaces the Shown members with the stored values of the choice just read, for example
  // BlockZXSpiral for type 1 and plane 1.
  m_model.ShowSelection();
  ppx::SetText(Control(IDC_BLOCK), m_model.ShownTemplate);
  // An empty template clears the sample without refreshing the record. If the refresh below yields
  // no table, the previous sample stays.
  if (m_model.ShownTemplate.empty()) {
    m_model.Sample.clear();
  } else if (Tab_t* tab = ppx::RefreshSheet(this)) {
    const PostDefinition_t* def = Sheet()->m_pDefinition;
    const PostHelixSpiralSection_t& h = def->HelixSpiral;
    const bool spiral = m_model.SelectedType == HELIX_TYPE_SPIRAL;
    const std::u16string cw = spiral ? Field(h.ClockwiseArcCodeSpiral, std::size(h.ClockwiseArcCodeSpiral))
                                     : Field(h.ClockwiseArcCodeHelix, std::size(h.ClockwiseArcCodeHelix));
    const std::u16string ccw = spiral ? Field(h.CClockwiseArcCodeSpiral, std::size(h.CClockwiseArcCodeSpiral))
                                      : Field(h.CClockwiseArcCodeHelix, std::size(h.CClockwiseArcCodeHelix));
    const PostCircleSection_t& c = def->Circle;
    m_model.BuildSample(tab, cw, ccw, Field(c.XYPlaneCode, std::size(c.XYPlaneCode)),
                        Field(c.ZXPlaneCode, std::size(c.ZXPlaneCode)), Field(c.YZPlaneCode, std::size(c.YZPlaneCode)));
  }
  UpdateData(false);
}

void CPPHelixSpiral::OnDefaultTemplates() {
  // The record is brought up to date first, so that the templates follow
  // the Circle page's output format as it stands.
  ppx::RefreshSheet(this);
  const CQLWPageHost* sheet = Sheet();
  // Without a sheet or record the templates are built for format 0.
  const int format = sheet && sheet->m_pDefinition ? sheet->m_pDefinition->Circle.Format : 0;
  // Replaces all six templates, not just the one on display; the arc codes stay as they are.
  m_model.SetDefaultTemplates(format);
  UpdateSample();
}

#include "moc_PPHelixSpiral.cpp"
