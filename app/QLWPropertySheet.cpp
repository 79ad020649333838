// The property sheet that edits one post-processor definition file.
#include "app/QLWPropertySheet.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/Help.h"
#include "app/MessageBox.h"
#include "app/QLWTreeNavigator.h"
#include "app/Resources.h"
#include "app/StringIds.h"
#include "app/VariableDescriptions.h"
#include "app/VariablesListDlg.h"
#include "app/pages/PPExchange.h"
#include "post/QlwCheck.h"
#include "post/qlw.h"

namespace {

// Moves a definition between three forms: the file, the record m_pDefinition and the page models.
// Load reads the file into the record and FromRecord spreads it over the models; WriteTo goes the
// other way through ToRecord. The count m_nModified decides the state of the Save button and the
// question on closing. AddPages and a successful WriteTo set it to 0, so the pages must be added
// before Load, which can set it to 1. The first showEvent builds the tree and activates the
// starting page through SetActivePage, which also handles later page changes.
const char kSrc[] = "app/QLWPropertySheet";

// The pointer leads into the string's own buffer, so it is good only while that QString lives
// unchanged. A temporary passed here lasts to the end of the full expression, which is enough for
// an argument of a call.
const char16_t* Utf16(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }

// The part of a path after its last separator (either kind), or the whole path.
QString FileNamePart(const QString& path) {
  // The later of the two separators wins, and a missing one counts as -1. For "a/b\c.spm" the
  // positions are 1 and 3, so the result starts at 4: "c.spm". With neither, cut is -1 and the
  // whole string comes back.
  const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
  return cut < 0 ? path : path.mid(cut + 1);
}

}  // namespace

CQLWPropertySheet::CQLWPropertySheet(const QString& caption, QWidget* parent, int selectPage)
    : QDialog(parent), m_nSelectPage(selectPage) {
  setWindowTitle(caption);
  Init();
}

CQLWPropertySheet::CQLWPropertySheet(QWidget* parent)
    : CQLWPropertySheet(QlwString(QLW_STR_SHEET_CAPTION), parent, 0) {}

// The body runs before the page members are destroyed, so PageHolding can still compare the mark's
// address with the models. A mark that lies in another sheet gives -1 here and is left alone. The
// record and both tables are released here, before the pages go, so a page's destructor must not
// use them.
CQLWPropertySheet::~CQLWPropertySheet() {
  // A mark on one of this sheet's members goes with the sheet.
  if (PageHolding(ppx::UnreadableMember()) >= 0) ppx::MarkUnreadable(nullptr, std::u16string());
  QlwDestroyDefinition(&m_pDefinition);
  TabDestroy(&m_pVariableTab);
  TabDestroy(&m_pDescriptionTab);
}

// The navigator goes in before the pages, but its tree is not built until the sheet is first
// shown. The caption uses the shown name while m_strFilePath keeps the real path, which Load, Save
// and the messages use.
std::unique_ptr<CQLWPropertySheet> CQLWPropertySheet::Create(const QString& path, QWidget* parent,
                                                             const QString& shownName) {
  auto sheet = std::make_unique<CQLWPropertySheet>(
      QlwString(QLW_STR_SHEET_CAPTION) + (shownName.isEmpty() ? path : shownName), parent, 0);
  sheet->SetNavigator(new CQLWTreeNavigator());
  sheet->AddPages();
  sheet->m_strFilePath = path;
  return sheet;
}

std::unique_ptr<CQLWPropertySheet> CQLWPropertySheet::Open(const QString& path, QWidget* parent,
                                                           const QString& shownName) {
  auto sheet = Create(path, parent, shownName);
  if (!sheet->Load()) return nullptr;
  sheet->FromRecord();
  return sheet;
}

void CQLWPropertySheet::Init() {
  setObjectName(QStringLiteral("CQLWPropertySheet"));
  setSizeGripEnabled(true);
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  QlwCreateDefinition(&m_pDefinition);
  TabCreate(&m_pVariableTab);
  TabCreate(&m_pDescriptionTab);
  // Both registrations, this one and the one in FillDescriptions, take the record, so the record
  // and the tables have to be created before them.
  QlwTabUtilRegisterVariables(m_pDefinition, &m_pVariableTab, m_VariableSlots);
  FillDescriptions();
  m_nHelpId = kQlwSheetHelpId;
  m_strHelpFile = QlwProgramHelpFilePath();

  auto* outer = new QVBoxLayout(this);
  auto* body = new QHBoxLayout();
  m_pStack = new QStackedWidget(this);
  m_pStack->setMinimumSize(560, 440);
  body->addWidget(m_pStack, 1);
  outer->addLayout(body, 1);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  const struct {
    int id;
    int text;
  } kButtons[] = {{QLW_SHEET_SAVE, QLW_STR_SAVE},
                  {QLW_SHEET_SAVE_AS, QLW_STR_SAVE_AS},
                  {QLW_SHEET_CLOSE, QLW_STR_CLOSE},
                  {QLW_SHEET_HELP, QLW_STR_HELP}};
  for (const auto& b : kButtons) {
    auto* button = new QPushButton(QlwString(b.text), this);
    button->setObjectName(QString::number(b.id));
    // In a QDialog push buttons are auto-default, and Enter in a single-line edit would press one
    // of them; switching this off keeps Enter from saving or closing the sheet.
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  outer->addLayout(buttons);
  connect(Button(QLW_SHEET_SAVE), &QPushButton::clicked, this, &CQLWPropertySheet::Save);
  connect(Button(QLW_SHEET_SAVE_AS), &QPushButton::clicked, this, &CQLWPropertySheet::SaveAs);
  connect(Button(QLW_SHEET_CLOSE), &QPushButton::clicked, this, &CQLWPropertySheet::CloseSheet);
  connect(Button(QLW_SHEET_HELP), &QPushButton::clicked, this, &CQLWPropertySheet::OnHelp);
}

// A button is found by its object name, the decimal text of its id, among the direct children
// only. Init therefore creates the buttons with the sheet as parent; a button moved into a
// container widget would no longer be found and the result would be null.
QPushButton* CQLWPropertySheet::Button(int id) const {
  return findChild<QPushButton*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

void CQLWPropertySheet::SetNavigator(CQLWTreeNavigator* navigator) {
  m_pNavigator = navigator;
  navigator->setParent(this);
  navigator->SetSheet(this);
  // This relies on Init having added the horizontal body layout to the outer layout first. Another
  // item placed ahead of it would make these casts wrong.
  auto* body = static_cast<QHBoxLayout*>(static_cast<QVBoxLayout*>(layout())->itemAt(0)->layout());
  body->insertWidget(0, navigator);
}

// The stack becomes the page's Qt parent, yet the page stays a member of the sheet and must not be
// deleted through a pointer. Members are destroyed before the QDialog base, and each page then
// detaches itself from the stack, so the stack does not delete it again.
void CQLWPropertySheet::AddPage(CQLWPropertyPage* page) {
  page->AttachToSheet(this);
  m_pages.push_back(page);
  m_pStack->addWidget(page);
}

void CQLWPropertySheet::AddPages() {
  // This order, not the order of the members in the class, gives the page indices: m_General is 0,
  // m_Cycles 12 and m_Variable 14. SetActivePage and m_nSelectPage count in it.
  CQLWPropertyPage* const order[] = {&m_General,    &m_StartEnd,    &m_ToolChange, &m_Setup,
                                     &m_Spindle,    &m_FeedRate,    &m_Motion,     &m_Circle,
                                     &m_HelixSpiral, &m_4AxisMotion, &m_CutterComp, &m_CutMotionStartEnd,
                                     &m_Cycles,     &m_Miscellaneous, &m_Variable};
  for (CQLWPropertyPage* page : order) AddPage(page);
  QlwTabUtilUpdateVariables(m_pDefinition, QLW_UPDATE_EDITOR, &m_pVariableTab);
  m_nModified = 0;
}

SheetModels CQLWPropertySheet::Models() {
  return SheetModels{&m_General.m_model,    &m_Motion.m_model,      &m_Circle.m_model,
                     &m_Spindle.m_model,    &m_FeedRate.m_model,    &m_ToolChange.m_model,
                     &m_StartEnd.m_model,   &m_Miscellaneous.m_model, &m_Cycles.m_model,
                     &m_4AxisMotion.m_model, &m_HelixSpiral.m_model, &m_Setup.m_model,
                     &m_CutterComp.m_model, &m_CutMotionStartEnd.m_model};
}

void CQLWPropertySheet::FillDescriptions() {
  // The descriptions get a table and slots of their own, because the texts set below would
  // otherwise replace the sample values in m_pVariableTab.
  QlwTabUtilRegisterVariables(m_pDefinition, &m_pDescriptionTab, m_DescriptionSlots);
  // A description the resources lack (the program's own table has none for
  // [NEXT_NONMDL_R]) shows "Unbekannt!" rather than the text of the variable
  // before it.
  QString text;
  const int count = TabCount(m_pDescriptionTab);
  for (int i = 0; i < count; ++i) {
    TabEntry_t* entry = nullptr;
    if (TabGetAt(m_pDescriptionTab, i, &entry) != ERR_OK || !entry) continue;
    if (!QlwLoadString(GetVariableDescriptionId(QString::fromUtf16(entry->Keyword)), &text))
      text = QlwString(QLW_DESCRIPTION_UNKNOWN);
    TabSetText(entry, Utf16(text));
  }
}

int CQLWPropertySheet::GetVariableDescriptionId(const QString& name) {
  return QlwVariableDescriptionId(name.toStdU16String());
}

bool CQLWPropertySheet::Load() {
  // Without its record or tables (memory ran out when the sheet was built)
  // the sheet cannot hold a definition: nothing opens.
  if (!m_pDefinition || !m_pVariableTab || !m_pDescriptionTab) {
    QlwMessageBox(this, m_strFilePath + QStringLiteral("   ") + QlwString(QLW_STR_CANNOT_READ),
                  QlwString(QLW_STR_EDIT_FILE_CAPTION), QLW_BOX_OK, QMessageBox::Critical);
    return false;
  }
  int32_t cannotOpen = 1, cannotRead = 1, notDefinition = 1;
  QlwCheckHeader(Utf16(m_strFilePath), &cannotOpen, &cannotRead, &notDefinition);
  if (cannotOpen || cannotRead) {
    QlwMessageBox(this, m_strFilePath + QStringLiteral("   ") + QlwString(QLW_STR_CANNOT_READ),
                  QlwString(QLW_STR_EDIT_FILE_CAPTION), QLW_BOX_OK, QMessageBox::Critical);
  } else if (notDefinition) {
    QlwMessageBox(this, m_strFilePath + QStringLiteral("   ") + QlwString(QLW_STR_NOT_A_DEFINITION),
                  QlwString(QLW_STR_EDIT_FILE_CAPTION), QLW_BOX_OK, QMessageBox::Critical);
    return false;
  }
  // The defaults must go in before the read; set afterwards, they would overwrite what came from
  // the file.
  QlwSetDefaults(m_pDefinition);
  const int32_t result = QlwReadDefinition(Utf16(m_strFilePath), 0, m_pDefinition);
  if (result == QLW_READ_OLD_VERSION) {
    // Both versions are shown with two decimals, so 3.5 appears as "3.50". Cancel in this box
    // makes Load return false, and Open then returns null.
    const QString text = QlwString(QLW_STR_VERSION_INFO) + QStringLiteral("\r\n") + QlwString(QLW_STR_FILE_VERSION) +
                         QString::number(m_pDefinition->Version, 'f', 2) + QStringLiteral("\r\n") +
                         QlwString(QLW_STR_PROGRAM_VERSION) + QString::number(QLW_CURRENT_VERSION, 'f', 2) +
                         QStringLiteral("\r\n") + QlwString(QLW_STR_CONVERT);
    if (QlwMessageBox(this, text, QlwString(QLW_STR_EDIT_FILE_CAPTION), QLW_BOX_OKCANCEL, QMessageBox::Question) !=
        QMessageBox::Ok)
      return false;
    // A converted file counts as changed from the start: Save is enabled when the sheet appears,
    // and closing without saving asks first.
    m_nModified = 1;
  }
  WarnOfBadNumber();
  return true;
}

void CQLWPropertySheet::WarnOfBadNumber() {
  // The reader takes a value without a number as 0 (a scale factor "abc"
  // puts every move at the origin); the poster refuses such a file. The
  // setting is named, so that the user mends it rather than saving the
  // stand-in value unseen.
  QlwBadNumber_t bad;
  if (QlwFindBadNumber(Utf16(m_strFilePath), &bad) <= 0) return;
  // The line number is filled in first, then value and setting in one call with two arguments, so
  // a "%3" inside the bad value is not taken for a placeholder. The path is joined on outside the
  // arg calls, so a percent sign in it is left as it is.
  const QString text =
      m_strFilePath + QStringLiteral("   ") +
      QStringLiteral("Zeile %1: Der Wert '%2' der Einstellung %3 ist keine gültige Zahl für diese Einstellung. "
                     "Der Postprozessor verarbeitet die Datei so nicht; die Seite zeigt einen Ersatzwert. "
                     "Berichtigen Sie die Einstellung, bevor Sie speichern.")
          .arg(bad.line)
          .arg(QString::fromStdString(bad.value), QString::fromStdString(bad.setting));
  QlwMessageBox(this, text, QlwString(QLW_STR_EDIT_FILE_CAPTION), QLW_BOX_OK, QMessageBox::Warning);
  MarkUnreadableSetting(bad.setting, text);
}

void CQLWPropertySheet::MarkUnreadableSetting(const std::string& setting, const QString& why) {
  // The catalogue names a setting "SECTION_Key"; its field in the record
  // leads to the page model member that shows it.
  void* field = nullptr;
  // The search ends at the first match. Section "MOTION" with key "ScaleFactorX" gives
  // "MOTION_ScaleFactorX"; entries that cannot be fetched are passed over.
  for (int32_t i = 0; i < QlwSettingCount() && field == nullptr; ++i) {
    QlwSetting_t s{};
    if (QlwSettingAt(m_pDefinition, i, &s) != ERR_OK) continue;
    if (setting == std::string(s.section) + "_" + s.key) field = s.field;
  }
  const void* member = SheetModelMember(m_pDefinition, Models(), field);
  // A setting that no page model shows leaves the marks and the starting page as they are.
  if (member == nullptr) return;
  ppx::MarkUnreadable(member, why.toStdU16String());
  // The sheet opens on the page that shows it.
  const int page = PageHolding(member);
  if (page < 0) return;
  // Load runs before the sheet is shown, when the tree does not exist yet, so the page is only
  // noted and OnInitDialog activates it. Once the sheet has been shown, the switch is made at once
  // and the active page may refuse it.
  if (m_bInitDone) {
    SetActivePage(page);
  } else {
    m_nSelectPage = page;
  }
}

// The page is found by address: a member belongs to the model whose bytes enclose it, from the
// first byte up to but not including the end. A null pointer or data that a model keeps on the
// heap lies in no such range and gives -1. A page that gets a model needs a row here as well as an
// entry in Models.
int CQLWPropertySheet::PageHolding(const void* member) const {
  const struct {
    const void* model;
    size_t size;
    const CQLWPropertyPage* page;
  } models[] = {
      {&m_General.m_model, sizeof m_General.m_model, &m_General},
      {&m_Motion.m_model, sizeof m_Motion.m_model, &m_Motion},
      {&m_Circle.m_model, sizeof m_Circle.m_model, &m_Circle},
      {&m_Spindle.m_model, sizeof m_Spindle.m_model, &m_Spindle},
      {&m_FeedRate.m_model, sizeof m_FeedRate.m_model, &m_FeedRate},
      {&m_ToolChange.m_model, sizeof m_ToolChange.m_model, &m_ToolChange},
      {&m_StartEnd.m_model, sizeof m_StartEnd.m_model, &m_StartEnd},
      {&m_Miscellaneous.m_model, sizeof m_Miscellaneous.m_model, &m_Miscellaneous},
      {&m_Cycles.m_model, sizeof m_Cycles.m_model, &m_Cycles},
      {&m_4AxisMotion.m_model, sizeof m_4AxisMotion.m_model, &m_4AxisMotion},
      {&m_HelixSpiral.m_model, sizeof m_HelixSpiral.m_model, &m_HelixSpiral},
      {&m_Setup.m_model, sizeof m_Setup.m_model, &m_Setup},
      {&m_CutterComp.m_model, sizeof m_CutterComp.m_model, &m_CutterComp},
      {&m_CutMotionStartEnd.m_model, sizeof m_CutMotionStartEnd.m_model, &m_CutMotionStartEnd},
  };
  const auto* at = static_cast<const char*>(member);
  for (const auto& m : models) {
    const auto* begin = static_cast<const char*>(m.model);
    if (at >= begin && at < begin + m.size) return GetPageIndex(m.page);
  }
  return -1;
}

void CQLWPropertySheet::FromRecord() { SheetFromRecord(m_pDefinition, Models()); }

int CQLWPropertySheet::ToRecord() {
  const ErrorKind rc = SheetToRecord(m_pDefinition, Models());
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The sample variables are refreshed after the transfer, so they follow the new record. When the
  // transfer fails, they keep their former values.
  QlwTabUtilUpdateVariables(m_pDefinition, QLW_UPDATE_EDITOR, &m_pVariableTab);
  return 0;
}

bool CQLWPropertySheet::WriteTo(const QString& path, int captionId) {
  // A record the transfer could not fill completely is not written: the file
  // would lose the blocks after the failure.
  if (ToRecord() != 0 || QlwWriteDefinition(Utf16(path), m_pDefinition) != 1) {
    QlwMessageBox(this, QlwString(QLW_STR_WRITE_ERROR) + QStringLiteral("\n") + path, QlwString(captionId), QLW_BOX_OK,
                  QMessageBox::Critical);
    return false;
  }
  m_nModified = 0;
  return true;
}

void CQLWPropertySheet::Save() {
  CQLWPropertyPage* page = GetActivePage();
  // Leaving the page is asked for first because it brings the controls' values into the model,
  // which ToRecord reads. A refusal ends the save before anything is written. Pages that were
  // never opened need no such step; their models still hold what FromRecord put there.
  if (page && !page->OnKillActive()) return;
  WriteTo(m_strFilePath, QLW_STR_SAVE_FILE_CAPTION);
  UpdateSaveButton();
}

void CQLWPropertySheet::SaveAs() {
  CQLWPropertyPage* page = GetActivePage();
  if (page && !page->OnKillActive()) return;
  QFileDialog dialog(this, QlwString(QLW_STR_SAVE_AS_TITLE), QFileInfo(m_strFilePath).absolutePath(),
                     QStringLiteral("Output File(*.spm)"));
  dialog.setObjectName(QStringLiteral("SaveAsDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // A name typed without an extension gets this one: "mill" becomes "mill.spm".
  dialog.setDefaultSuffix(QStringLiteral("spm"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = dialog.selectedFiles().front();
  // The sheet takes the new name only once the file is written.
  const bool written = WriteTo(path, QLW_STR_SAVE_AS_FILE_CAPTION);
  UpdateSaveButton();
  if (!written) return;
  // From here on Save writes to the new file. The signal comes last, so a receiver already finds
  // the new path and title in the sheet.
  m_strFilePath = path;
  SetTitle(QlwString(QLW_STR_SHEET_CAPTION) + FileNamePart(m_strFilePath));
  emit SavedAs(m_strFilePath);
}

// Accepted is the result even when the user gives up unsaved changes, so a caller cannot tell from
// it whether the file was written. Cancel in the box leaves the sheet open.
void CQLWPropertySheet::CloseSheet() {
  if (m_nModified > 0 && QlwMessageBox(this, QlwString(QLW_STR_CLOSE_CHANGED), QlwString(QLW_STR_CLOSE_FILE_CAPTION),
                                       QLW_BOX_OKCANCEL, QMessageBox::Warning) != QMessageBox::Ok)
    return;
  done(QDialog::Accepted);
}

// Escape and the window's close button reach a QDialog through reject, so they ask the same
// question as the Close button. CloseSheet ends with done, which does not come back here.
void CQLWPropertySheet::reject() { CloseSheet(); }

void CQLWPropertySheet::UpdateSaveButton() { EnableSaveButton(m_nModified > 0); }

void CQLWPropertySheet::EnableSaveButton(bool enable) {
  if (QPushButton* save = Button(QLW_SHEET_SAVE)) save->setEnabled(enable);
}

void CQLWPropertySheet::OnHelp() { ShowHelp(m_nHelpId); }

void CQLWPropertySheet::ShowHelp(int contextId) { QlwShowHelp(this, m_strHelpFile, contextId); }

// An F1 that passes through a page is consumed there with that page's topic. This one serves the
// focus outside the pages, as on the tree or a button, and uses the topic stored at the last
// activation.
void CQLWPropertySheet::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    OnHelp();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CQLWPropertySheet::ShowVariablesList(QWidget* edit) {
  // The list is owned by the sheet so that it stays above it while the
  // sheet is the topmost window.
  CVariablesListDlg list(this);
  list.SetVariableTable(m_pDescriptionTab);
  list.SetTargetEdit(edit);
  // The call returns when the list is closed, so the edit and the description table only need to
  // outlast this function.
  list.exec();
}

CQLWPropertyPage* CQLWPropertySheet::GetPage(int index) const {
  // The range test also covers m_nActivePage being -1 before the first activation: GetActivePage
  // then returns null, and Save or SetActivePage has no page to ask.
  if (index < 0 || index >= GetPageCount()) return nullptr;
  return m_pages[static_cast<size_t>(index)];
}

int CQLWPropertySheet::GetPageIndex(const CQLWPropertyPage* page) const {
  for (int i = 0; i < GetPageCount(); ++i)
    if (m_pages[static_cast<size_t>(i)] == page) return i;
  return -1;
}

CQLWPropertyPage* CQLWPropertySheet::GetActivePage() const { return GetPage(m_nActivePage); }

bool CQLWPropertySheet::SetActivePage(int index) {
  CQLWPropertyPage* page = GetPage(index);
  if (!page) return false;
  // Choosing the active page again succeeds without validating it or telling it anew. A selection
  // in the tree that leads back here with the same index therefore ends at this line.
  if (index == m_nActivePage) return true;
  if (CQLWPropertyPage* current = GetActivePage(); current && !current->OnKillActive()) return false;
  page->EnsureCreated();
  // The index changes before OnSetActive and the tree selection, so code called from either
  // already gets the new page from GetActivePage. A refusal above leaves index, stack and tree
  // untouched.
  m_nActivePage = index;
  m_pStack->setCurrentWidget(page);
  page->OnSetActive();
  if (m_pNavigator) m_pNavigator->SelectPageItem(page);
  return true;
}

int CQLWPropertySheet::DoModal() { return exec(); }

void CQLWPropertySheet::showEvent(QShowEvent* event) {
  // Qt sends a show event each time the dialog appears, so the flag keeps the tree and the
  // starting page from being set up again. It is set before OnInitDialog, so a nested show event
  // cannot start the set-up a second time.
  if (!m_bInitDone) {
    m_bInitDone = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}

void CQLWPropertySheet::OnInitDialog() {
  // The tree has to be built before the first activation, because SetActivePage selects the page's
  // item in it.
  if (m_pNavigator) m_pNavigator->BuildTree();
  SetActivePage(m_nSelectPage);
  Button(QLW_SHEET_SAVE)->setText(QlwString(QLW_STR_SAVE));
  Button(QLW_SHEET_SAVE)->setEnabled(m_nModified != 0);
  Button(QLW_SHEET_CLOSE)->setText(QlwString(QLW_STR_CLOSE));
  Button(QLW_SHEET_SAVE_AS)->setText(QlwString(QLW_STR_SAVE_AS));
  Button(QLW_SHEET_SAVE_AS)->setEnabled(true);
  UpdateSaveButton();
}

#include "moc_QLWPropertySheet.cpp"
