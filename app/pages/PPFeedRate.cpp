// The "Feed Rate" page of the property sheet (dialog 110).
#include "app/pages/PPFeedRate.h"

#include <QAbstractButton>
#include <QLineEdit>

#include "app/DecimalEdit.h"
#include "app/pages/PPExchange.h"

namespace {

// Keeps the page's controls and m_model in step. OnInitDialog wires the controls and fills them
// from the model; from then on a user's edit or click runs NotifySheetChanged, which takes the
// controls into the model, counts the change, rebuilds the sample and sets the enabling.
// UpdateData carries the fields in both directions, while the block template has handlers of its
// own that store it in the model. Values put in through the quiet ppx calls raise no signal, so
// the scale-factor arrows count their change themselves. m_bInitialized holds counting back until
// the first fill is done.
enum : int {
  IDC_CODE = 1076,
  IDC_OUTPUT_PLACE = 1134,
  IDC_PER_MINUTE = 1216,
  IDC_PER_REVOLUTION = 1217,
  IDC_INVERSE_TIME = 1174,
  IDC_INVERSE_ON = 1218,
  IDC_INVERSE_OFF = 1219,
  IDC_BLOCK = 1140,
  IDC_STANDARD = 1141,
  IDC_SAMPLE = 1102,
  IDC_HIGH = 1068,
  IDC_SPIN_HIGH = 1069,
  IDC_LOW = 1014,
  IDC_SPIN_LOW = 1015,
  IDC_SCALE = 1049,
  IDC_SPIN_SCALE = 1050,
  IDC_DECIMALS = 1051,
  IDC_SPIN_DECIMALS = 1052,
  IDC_TRAILING_ZEROS = 1161,
  IDC_Z_SCALE = 1055,
  IDC_SPIN_Z_SCALE = 1056,
  IDC_FEED_SCALE = 1157,
  IDC_SPIN_FEED_SCALE = 1158,
  IDC_FEED_DECIMALS = 1172,
  IDC_SPIN_FEED_DECIMALS = 1160,
  IDC_FEED_TRAILING_ZEROS = 1173,
};

constexpr int kCodeMax = PPFeedRateModel::kMaxCodeChars;
constexpr int kDecimalsMax = 8;
constexpr int kSpinMax = 32767;

}  // namespace

CPPFeedRate::CPPFeedRate() : CQLWPropertyPage(110, QStringLiteral("Feed Rate")) {}

CPPFeedRate::~CPPFeedRate() {
  // The template edits lose the focus while they are destroyed, after
  // this page is gone: they must not report it.
  ppx::DisconnectTemplateFocus(Control(IDC_BLOCK));
}

bool CPPFeedRate::UpdateData(bool save) {
  PPFeedRateModel& m = m_model;
  // Check boxes and radio buttons first: they cannot be refused, so a
  // half-typed number elsewhere never holds back what they enable.
  ppx::Check(save, Control(IDC_OUTPUT_PLACE), m.OutputPlace);
  ppx::Check(save, Control(IDC_INVERSE_TIME), m.DoInverseTimeFeedRates);
  ppx::Check(save, Control(IDC_TRAILING_ZEROS), m.ShowTrailingZeros);
  ppx::Check(save, Control(IDC_FEED_TRAILING_ZEROS), m.FeedShowTrailingZeros);
  // The chain stops at the first refused field, so on a save the fields after it keep their old
  // model values: a code that is too long also holds back a new high limit. The block template is
  // not exchanged here.
  const bool ok = ppx::Text(save, Control(IDC_CODE), m.Code, kCodeMax) &&
                  ppx::Text(save, Control(IDC_PER_MINUTE), m.UnitsPerMinute, kCodeMax) &&
                  ppx::Text(save, Control(IDC_PER_REVOLUTION), m.UnitsPerRevolution, kCodeMax) &&
                  ppx::Text(save, Control(IDC_INVERSE_ON), m.InverseTimeFeedRateOn, kCodeMax) &&
                  ppx::Text(save, Control(IDC_INVERSE_OFF), m.InverseTimeFeedRateOff, kCodeMax) &&
                  ppx::Double(save, Control(IDC_HIGH), m.HighValue, 0.0, kFeedHighValueMax) &&
                  ppx::Double(save, Control(IDC_LOW), m.LowValue, 0.0, kFeedLowValueMax) &&
                  ppx::ScaleFactor(save, Control(IDC_SCALE), m.ScaleFactor, 0.0, kFeedScaleFactorMax) &&
                  ppx::Int(save, Control(IDC_DECIMALS), m.NumOfDecimalPlaces, 0, kDecimalsMax) &&
                  ppx::ScaleFactor(save, Control(IDC_Z_SCALE), m.ZScaleFactor, 0.0, kFeedScaleFactorMax) &&
                  ppx::ScaleFactor(save, Control(IDC_FEED_SCALE), m.FeedScaleFactor, 0.0, kFeedScaleFactorMax) &&
                  ppx::Int(save, Control(IDC_FEED_DECIMALS), m.FeedNumOfDecimalPlaces, 0, kDecimalsMax);
  if (!ok) return false;
  // The sample goes one way, from the model to its field.
  if (!save) ppx::SetText(Control(IDC_SAMPLE), m.Sample);
  return true;
}

void CPPFeedRate::OnInitDialog() {
  for (int id : {IDC_CODE, IDC_DECIMALS, IDC_FEED_DECIMALS, IDC_PER_MINUTE, IDC_PER_REVOLUTION, IDC_INVERSE_ON,
                 IDC_INVERSE_OFF})
    if (auto* edit = ControlAs<QLineEdit>(id))
      connect(edit, &QLineEdit::textChanged, this, [this] { NotifySheetChanged(); });
  // An edit whose text EditIsNumber rejects is not counted and rebuilds nothing by itself; the
  // next edit that gives a number does both.
  for (int id : {IDC_HIGH, IDC_LOW, IDC_SCALE, IDC_FEED_SCALE, IDC_Z_SCALE})
    if (auto* edit = ControlAs<QLineEdit>(id))
      connect(edit, &QLineEdit::textChanged, this, [this, id] {
        if (EditIsNumber(Control(id))) NotifySheetChanged();
      });
  if (auto* edit = ControlAs<QLineEdit>(IDC_BLOCK))
    connect(edit, &QLineEdit::textChanged, this, [this] {
      // UpdateData does not take the template, so it must be stored before NotifySheetChanged,
      // whose sample is built from m_model.Block. Before the first fill the edit's text must not
      // replace the model's.
      if (!m_bInitialized) return;
      m_model.Block = ppx::GetText(Control(IDC_BLOCK));
      NotifySheetChanged();
    });
  ppx::ConnectTemplateFocus(Control(IDC_BLOCK), [this] {
    // Losing the focus only brings the model up to date; it counts no change.
    ppx::TakeQuietly(this);
    m_model.Block = ppx::GetText(Control(IDC_BLOCK));
  });
  // Qt emits clicked for the user's clicks but not for setChecked, so filling the boxes does not
  // count as an edit.
  for (int id : {IDC_OUTPUT_PLACE, IDC_TRAILING_ZEROS, IDC_FEED_TRAILING_ZEROS, IDC_INVERSE_TIME})
    if (auto* box = ControlAs<QAbstractButton>(id))
      connect(box, &QAbstractButton::clicked, this, [this] { NotifySheetChanged(); });
  if (auto* button = ControlAs<QAbstractButton>(IDC_STANDARD))
    connect(button, &QAbstractButton::clicked, this, [this] { OnDefaultTemplate(); });
  for (int id : {IDC_SPIN_SCALE, IDC_SPIN_FEED_SCALE, IDC_SPIN_Z_SCALE})
    ppx::ConnectSpin(Control(id), [this, id](bool up) { StepScaleFactor(id, up); });
  ppx::ConnectBuddySpin(Control(IDC_SPIN_HIGH), Control(IDC_HIGH), 0, kSpinMax);
  ppx::ConnectBuddySpin(Control(IDC_SPIN_LOW), Control(IDC_LOW), 0, kSpinMax);
  ppx::ConnectBuddySpin(Control(IDC_SPIN_DECIMALS), Control(IDC_DECIMALS), 0, kSpinMax);
  // The angular decimals' arrows get the same range as the linear ones; an
  // arrow without a range would count downwards on the up arrow.
  ppx::ConnectBuddySpin(Control(IDC_SPIN_FEED_DECIMALS), Control(IDC_FEED_DECIMALS), 0, kSpinMax);
  MakeSampleField(Control(IDC_SAMPLE));

  UpdateData(false);
  ppx::SetText(Control(IDC_BLOCK), m_model.Block);
  UpdateSample();
  m_bInitialized = 1;
  UpdateEnabling();
  UpdateData(false);
}

void CPPFeedRate::OnSetActive() {
  CQLWPropertyPage::OnSetActive();
  if (!Dialog()) return;
  UpdateData(false);
  // The sample follows the General page's units and signs.
  UpdateSample();
}

// Reads only the model, so the controls must have been taken first. With 0 decimal places the
// matching trailing-zeros box is disabled; with 1 or more it is enabled.
void CPPFeedRate::UpdateEnabling() {
  ppx::Enable({Control(IDC_TRAILING_ZEROS)}, m_model.TrailingZerosEnabled());
  ppx::Enable({Control(IDC_FEED_TRAILING_ZEROS)}, m_model.FeedTrailingZerosEnabled());
  ppx::Enable({Control(IDC_INVERSE_ON), Control(IDC_INVERSE_OFF)}, m_model.InverseTimeCodesEnabled());
}

void CPPFeedRate::NotifySheetChanged() {
  if (!m_bInitialized) return;
  // The take comes first because the sample and the enabling are worked out from the model. A
  // refused value does not stop the rest: the change counts, and the sample uses the last value
  // taken.
  ppx::TakeQuietly(this);
  CountChange();
  UpdateSample();
  UpdateEnabling();
}

void CPPFeedRate::OnDefaultTemplate() {
  m_model.Block = m_model.DefaultTemplate();
  // Putting the default into the template edit counts as an edit, also when
  // the edit held it already (the edit then notifies nothing by itself).
  if (auto* edit = ControlAs<QLineEdit>(IDC_BLOCK)) {
    // The plain setText is needed here: its textChanged signal runs the template handler, which
    // counts the change, while ppx::SetText would stay silent.
    if (edit->text() != QString::fromStdU16String(m_model.Block))
      edit->setText(QString::fromStdU16String(m_model.Block));
    else
      NotifySheetChanged();
  }
  UpdateSample();
  UpdateData(false);
}

void CPPFeedRate::StepScaleFactor(int spinId, bool up) {
  // Takes a factor just typed, so the step starts from what the edit shows: 2 typed and stepped up
  // gives 2.1. A refused text, such as 0, leaves the model's former factor as the start.
  ppx::TakeQuietly(this);
  double* factor = spinId == IDC_SPIN_SCALE        ? &m_model.ScaleFactor
                   : spinId == IDC_SPIN_FEED_SCALE ? &m_model.FeedScaleFactor
                                                   : &m_model.ZScaleFactor;
  *factor = FeedStepScaleFactor(*factor, up);
  // The new factor is put in quietly, so no textChanged handler would count it.
  CountChange();
  UpdateData(false);
}

void CPPFeedRate::UpdateSample() {
  // An empty template clears the sample. Otherwise the sheet's variable table is refreshed before
  // the template is expanded, so the sample shows the current settings; without a sheet there is
  // no table and the former sample stays.
  if (m_model.Block.empty()) {
    m_model.Sample.clear();
  } else if (Tab_t* tab = ppx::RefreshSheet(this)) {
    m_model.BuildSample(tab);
  }
  ppx::SetText(Control(IDC_SAMPLE), m_model.Sample);
}

#include "moc_PPFeedRate.cpp"
