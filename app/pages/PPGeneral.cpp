// The "General" page of the property sheet (dialog 107).
#include "app/pages/PPGeneral.h"

#include <QAbstractButton>
#include <QLineEdit>

#include "app/PageHost.h"
#include "app/pages/PPExchange.h"
#include "app/pages/PPFeedRateModel.h"

namespace {

// Keeps the page's controls and m_model in step and enables the controls that hang on a check box
// or radio choice. Most edits and clicks end in NotifySheetChanged, which takes the controls into
// the model and counts the change once m_bInitialized is set. The Enable steps also take the
// controls first, so they must not run before the controls have been filled from the model. The
// radio handlers compare the choice before and after a click, and a real change of units also
// converts the feed limits held in the Feed rate page's model.
enum : int {
  IDC_START_CHAR = 1035,
  IDC_STOP_CHAR = 1037,
  IDC_USE_SEQUENCE = 1004,
  IDC_PREFIX = 1005,
  IDC_PREFIX_LABEL = 1006,
  IDC_INCREMENT_LABEL = 1007,
  IDC_INCREMENT = 1008,
  IDC_SPIN_INCREMENT = 1009,
  IDC_START_LABEL = 1022,
  IDC_START_NO = 1017,
  IDC_SPIN_START_NO = 1020,
  IDC_LEADING_ZEROS = 1010,
  IDC_DIGITS_LABEL = 1011,
  IDC_DIGITS = 1012,
  IDC_SPIN_DIGITS = 1013,
  IDC_ABSOLUTE = 1015,
  IDC_INCREMENTAL = 1016,
  IDC_ABS_CODE = 1141,
  IDC_ABS_CODE_LABEL = 1143,
  IDC_INC_CODE = 1142,
  IDC_INC_CODE_LABEL = 1144,
  IDC_INCH = 1018,
  IDC_METRIC = 1019,
  IDC_INCH_CODE = 1137,
  IDC_INCH_CODE_LABEL = 1139,
  IDC_METRIC_CODE = 1138,
  IDC_METRIC_CODE_LABEL = 1140,
  IDC_MODAL_G = 1133,
  IDC_MODAL_XYZ = 1134,
  IDC_MODAL_FEED = 1135,
  IDC_MODAL_SPINDLE = 1136,
  IDC_COMMENT_OUTPUT = 1014,
  IDC_COMMENT_START = 1025,
  IDC_COMMENT_START_LABEL = 1039,
  IDC_COMMENT_END = 1038,
  IDC_COMMENT_END_LABEL = 1041,
  IDC_COMMENT_SEQUENCE = 1024,
  IDC_DELIM_NONE = 1028,
  IDC_DELIM_BLANK = 1026,
  IDC_DELIM_TAB = 1027,
  IDC_DELIM_USER = 1029,
  IDC_USER_DELIMITER = 1030,
  IDC_END_BLOCK = 1033,
  IDC_PLUS_SIGN = 1021,
  IDC_XYZ_LEADING_ZEROS = 1174,
};

}  // namespace

CPPGeneral::CPPGeneral() : CQLWPropertyPage(107, QStringLiteral("General")) {}

bool CPPGeneral::UpdateData(bool save) {
  PPGeneralModel& m = m_model;
  // Check boxes and radio buttons first: they cannot be refused, so a
  // half-typed number elsewhere never holds back what they enable.
  ppx::Check(save, Control(IDC_USE_SEQUENCE), m.UseSequencNo);
  ppx::Check(save, Control(IDC_LEADING_ZEROS), m.ShowLeadingZeros);
  // A radio group is stored as the position in its list, so the order of the buttons is part of
  // the data: absolute is 0 and incremental 1, as AbsCodeEnabled and IncCodeEnabled expect.
  ppx::Radio(save, {Control(IDC_ABSOLUTE), Control(IDC_INCREMENTAL)}, m.Mode);
  // Inch is 0 and metric 1, the same numbers ConvertFeedLimits takes as its new units.
  ppx::Radio(save, {Control(IDC_INCH), Control(IDC_METRIC)}, m.Units);
  ppx::Check(save, Control(IDC_MODAL_G), m.ModalGCode);
  ppx::Check(save, Control(IDC_MODAL_XYZ), m.ModalXYZ);
  ppx::Check(save, Control(IDC_MODAL_FEED), m.ModalFeedrate);
  ppx::Check(save, Control(IDC_MODAL_SPINDLE), m.ModalSpindle);
  ppx::Check(save, Control(IDC_COMMENT_OUTPUT), m.CommentOutput);
  ppx::Check(save, Control(IDC_COMMENT_SEQUENCE), m.CommentSequenceMode);
  // The user-defined delimiter must stay fourth, since UserDelimiterEnabled tests for 3.
  ppx::Radio(save, {Control(IDC_DELIM_NONE), Control(IDC_DELIM_BLANK), Control(IDC_DELIM_TAB), Control(IDC_DELIM_USER)},
             m.Delimiter);
  ppx::Check(save, Control(IDC_PLUS_SIGN), m.OutputPlusSign);
  ppx::Check(save, Control(IDC_XYZ_LEADING_ZEROS), m.XYZShowLeadingZeros);
  // The first refused field ends the chain, and the fields after it keep their former model
  // values. Increment and start number are given no range, so their defaults of 1 and 0 (min above
  // max) switch the range check off and they need only be whole numbers.
  const bool ok = ppx::Text(save, Control(IDC_START_CHAR), m.StartReadingChar, kGeneralCharsMax) &&
                  ppx::Text(save, Control(IDC_STOP_CHAR), m.StopReadingChar, kGeneralCharsMax) &&
                  ppx::Text(save, Control(IDC_PREFIX), m.PrefixLetter, kGeneralCharsMax) &&
                  ppx::Int(save, Control(IDC_INCREMENT), m.Increment) &&
                  ppx::Int(save, Control(IDC_START_NO), m.SequenceStartNo) &&
                  ppx::Int(save, Control(IDC_DIGITS), m.LeadingZerosNumOfDigit, 0, kGeneralDigitsMax) &&
                  ppx::Text(save, Control(IDC_ABS_CODE), m.AbsCode, kGeneralCodeMax) &&
                  ppx::Text(save, Control(IDC_INC_CODE), m.IncCode, kGeneralCodeMax) &&
                  ppx::Text(save, Control(IDC_INCH_CODE), m.InchCode, kGeneralCodeMax) &&
                  ppx::Text(save, Control(IDC_METRIC_CODE), m.MetricCode, kGeneralCodeMax) &&
                  ppx::Text(save, Control(IDC_COMMENT_START), m.CommentStartChar, kGeneralCharsMax) &&
                  ppx::Text(save, Control(IDC_COMMENT_END), m.CommentEndChar, kGeneralCharsMax) &&
                  ppx::Text(save, Control(IDC_USER_DELIMITER), m.UserDefinedDelimiter, kGeneralCharsMax) &&
                  ppx::Text(save, Control(IDC_END_BLOCK), m.EndBlockCharacter, kGeneralCharsMax);
  if (!ok) return false;
  return true;
}

void CPPGeneral::OnInitDialog() {
  // Connects a handler to a button's clicked signal and skips an id that has no button. Qt does
  // not emit clicked when code checks a button, so a fill does not run these handlers.
  auto onClick = [this](int id, auto handler) {
    if (auto* button = ControlAs<QAbstractButton>(id)) connect(button, &QAbstractButton::clicked, this, handler);
  };
  // The digit controls need both the sequence box and the leading-zeros box, so this click must
  // run both steps. Switching the sequence off disables the digits even while leading zeros stay
  // checked.
  onClick(IDC_USE_SEQUENCE, [this] {
    EnableSequence();
    EnableLeadingZeros();
    NotifySheetChanged();
  });
  onClick(IDC_LEADING_ZEROS, [this] {
    EnableLeadingZeros();
    NotifySheetChanged();
  });
  for (int id : {IDC_ABSOLUTE, IDC_INCREMENTAL}) onClick(id, [this] { OnModeClicked(); });
  for (int id : {IDC_INCH, IDC_METRIC}) onClick(id, [this] { OnUnitsClicked(); });
  for (int id : {IDC_DELIM_NONE, IDC_DELIM_BLANK, IDC_DELIM_TAB, IDC_DELIM_USER})
    onClick(id, [this] { OnDelimiterClicked(); });
  onClick(IDC_COMMENT_OUTPUT, [this] {
    EnableComment();
    NotifySheetChanged();
  });
  for (int id : {IDC_PLUS_SIGN, IDC_COMMENT_SEQUENCE, IDC_MODAL_G, IDC_MODAL_XYZ, IDC_MODAL_FEED, IDC_MODAL_SPINDLE,
                 IDC_XYZ_LEADING_ZEROS})
    onClick(id, [this] { NotifySheetChanged(); });
  for (int id : {IDC_PREFIX, IDC_INCREMENT, IDC_DIGITS, IDC_START_NO, IDC_COMMENT_START, IDC_USER_DELIMITER,
                 IDC_END_BLOCK, IDC_START_CHAR, IDC_STOP_CHAR, IDC_COMMENT_END, IDC_INCH_CODE, IDC_METRIC_CODE,
                 IDC_ABS_CODE, IDC_INC_CODE})
    if (auto* edit = ControlAs<QLineEdit>(id))
      connect(edit, &QLineEdit::textChanged, this, [this] { NotifySheetChanged(); });
  ppx::ConnectBuddySpin(Control(IDC_SPIN_INCREMENT), Control(IDC_INCREMENT), 0, kGeneralDigitsMax);
  ppx::ConnectBuddySpin(Control(IDC_SPIN_DIGITS), Control(IDC_DIGITS), 0, kGeneralDigitsMax);
  ppx::ConnectBuddySpin(Control(IDC_SPIN_START_NO), Control(IDC_START_NO), 0, kGeneralDigitsMax);

  // The fill must come before the Enable steps: each of them takes the controls into the model,
  // and unfilled controls would overwrite the settings loaded there.
  UpdateData(false);
  EnableSequence();
  EnableLeadingZeros();
  EnableDelimiter();
  EnableLeadingZeros();
  EnableComment();
  EnableUnits();
  EnableMode();
  UpdateData(false);
  // Set last, so that nothing during the set-up counts as a change.
  m_bInitialized = 1;
}

void CPPGeneral::OnSetActive() {
  CQLWPropertyPage::OnSetActive();
  if (Dialog()) UpdateData(false);
}

void CPPGeneral::NotifySheetChanged() {
  if (!m_bInitialized) return;
  // A value refused while it is being typed (an emptied number) waits for
  // leaving or saving the page, where its message comes.
  ppx::TakeQuietly(this);
  // Counted even when a field was refused, so the page is known as changed while the model still
  // holds that field's former value.
  CountChange();
}

// Covers the leading-zeros box but not the digit controls below it; a caller that changes the
// sequence setting has to run EnableLeadingZeros as well.
void CPPGeneral::EnableSequence() {
  ppx::TakeQuietly(this);
  ppx::Enable({Control(IDC_PREFIX_LABEL), Control(IDC_PREFIX), Control(IDC_INCREMENT_LABEL), Control(IDC_INCREMENT),
               Control(IDC_SPIN_INCREMENT), Control(IDC_START_LABEL), Control(IDC_START_NO),
               Control(IDC_SPIN_START_NO), Control(IDC_LEADING_ZEROS)},
              m_model.SequenceEnabled());
}

void CPPGeneral::EnableLeadingZeros() {
  // The rule reads the model, so a box just clicked must be taken before it is asked.
  ppx::TakeQuietly(this);
  ppx::Enable({Control(IDC_DIGITS_LABEL), Control(IDC_DIGITS), Control(IDC_SPIN_DIGITS)},
              m_model.LeadingZeroDigitsEnabled());
}

// Each code edit follows its own radio button. With no button checked the mode is -1, and both
// edits are disabled.
void CPPGeneral::EnableMode() {
  ppx::TakeQuietly(this);
  ppx::Enable({Control(IDC_ABS_CODE_LABEL), Control(IDC_ABS_CODE)}, m_model.AbsCodeEnabled());
  ppx::Enable({Control(IDC_INC_CODE_LABEL), Control(IDC_INC_CODE)}, m_model.IncCodeEnabled());
}

void CPPGeneral::EnableUnits() {
  ppx::TakeQuietly(this);
  ppx::Enable({Control(IDC_INCH_CODE_LABEL), Control(IDC_INCH_CODE)}, m_model.InchCodeEnabled());
  ppx::Enable({Control(IDC_METRIC_CODE_LABEL), Control(IDC_METRIC_CODE)}, m_model.MetricCodeEnabled());
}

// Only the fourth choice, index 3, opens the edit for a delimiter of the user's own.
void CPPGeneral::EnableDelimiter() {
  ppx::TakeQuietly(this);
  ppx::Enable({Control(IDC_USER_DELIMITER)}, m_model.UserDelimiterEnabled());
}

// Disabling changes no values: the comment characters and the comment sequence box keep what they
// hold for when the output is switched on again.
void CPPGeneral::EnableComment() {
  ppx::TakeQuietly(this);
  ppx::Enable({Control(IDC_COMMENT_START_LABEL), Control(IDC_COMMENT_END_LABEL), Control(IDC_COMMENT_START),
               Control(IDC_COMMENT_END), Control(IDC_COMMENT_SEQUENCE)},
              m_model.CommentEnabled());
}

// The radio groups take the user's choice from their own buttons, whatever
// another field of the page holds at that moment: a choice taken only with a
// later edit would skip what hangs on it (the unit conversion above all).
void CPPGeneral::OnModeClicked() {
  // The old choice has to be read before anything takes the controls; after a take the model would
  // already hold the new one and the click would look like no change.
  const int before = m_model.Mode;
  ppx::Radio(true, {Control(IDC_ABSOLUTE), Control(IDC_INCREMENTAL)}, m_model.Mode);
  EnableMode();
  if (m_model.Mode != before) NotifySheetChanged();
}

void CPPGeneral::OnUnitsClicked() {
  // Read before the take, as in OnModeClicked; here a missed change would also leave the feed
  // limits unconverted.
  const int before = m_model.Units;
  ppx::Radio(true, {Control(IDC_INCH), Control(IDC_METRIC)}, m_model.Units);
  EnableUnits();
  // A click on the units already chosen must stop here, or the limits would be converted again: a
  // limit of 100 becomes 2540 on the switch to metric, and a second conversion to metric would
  // make it 64516.
  if (m_model.Units == before) return;
  // This changes the other page's model, not its controls; they show the new limits when that page
  // is next activated. Without a sheet nothing is converted, but the choice still counts.
  if (CQLWPageHost* sheet = Sheet()) sheet->Models().feedRate->ConvertFeedLimits(m_model.Units);
  NotifySheetChanged();
}

void CPPGeneral::OnDelimiterClicked() {
  const int before = m_model.Delimiter;
  ppx::Radio(true, {Control(IDC_DELIM_NONE), Control(IDC_DELIM_BLANK), Control(IDC_DELIM_TAB), Control(IDC_DELIM_USER)},
             m_model.Delimiter);
  // Runs even when the choice is the same, as the enabling can be set again without effect; only a
  // different choice is counted below.
  EnableDelimiter();
  if (m_model.Delimiter != before) NotifySheetChanged();
}

#include "moc_PPGeneral.cpp"
