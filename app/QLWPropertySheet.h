// The property sheet that edits one post-processor definition file.
//
// The sheet owns the definition record, two variable tables (the editor's
// sample values, and the same variables with their descriptions for the
// variables list) and its fifteen pages, which it shows through a page tree
// (CQLWTreeNavigator). Its buttons are Save (control 1), Save As (12321),
// Close (2) and Help (9). Calling order: construct, SetNavigator, AddPages,
// set m_strFilePath, Load, FromRecord, DoModal; Create and Open do the steps
// before DoModal.
//
// How a page plugs in: a page is a CQLWPropertyPage held by value here and
// added by AddPages; its settings live in its model (app/pages/*Model.h),
// which FromRecord and ToRecord fill and read through SheetTransfer. A page
// counts its edits with NotifySheetChanged, stores its help id on
// activation, and builds its sample after ToRecord with m_pVariableTab.
// Pages, their template edits and the page tree reach the sheet only through
// CQLWPageHost (app/PageHost.h), and the browser follows a Save As through
// the SavedAs signal: the sheet calls them, never the other way round.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "app/PageHost.h"
#include "app/SheetTransfer.h"
#include "app/StringIds.h"
#include "app/pages/PP4AxisMotion.h"
#include "app/pages/PPCircle.h"
#include "app/pages/PPCycles.h"
#include "app/pages/PPFeedRate.h"
#include "app/pages/PPGeneral.h"
#include "app/pages/PPHelixSpiral.h"
#include "app/pages/PPMiscellaneous.h"
#include "app/pages/PPMotion.h"
#include "app/pages/PPSetup.h"
#include "app/pages/PPSpindle.h"
#include "app/pages/PPStartEnd.h"
#include "app/pages/PPToolChange.h"
#include "app/pages/PPVariable.h"
#include "app/pages/QLWCutMotionStartEnd.h"
#include "app/pages/QLWCutterComp.h"
#include "post/PostDefinition.h"
#include "post/QlwTabUtil.h"
#include "post/Tab.h"

class CQLWTreeNavigator;
class QPushButton;
class QStackedWidget;

class CQLWPropertySheet : public QDialog, public CQLWPageHost {
  Q_OBJECT

 public:
  // Caption text, parent (the browser when it opened the sheet) and the page
  // selected first.
  CQLWPropertySheet(const QString& caption, QWidget* parent, int selectPage);
  // Caption string 102.
  explicit CQLWPropertySheet(QWidget* parent);
  ~CQLWPropertySheet() override;

  // A sheet on the definition file `path` built as the program builds one:
  // caption 102 followed by `shownName` (the path when it is empty), the
  // page tree, the pages, and m_strFilePath. Load and FromRecord are the
  // caller's.
  static std::unique_ptr<CQLWPropertySheet> Create(const QString& path, QWidget* parent = nullptr,
                                                   const QString& shownName = QString());
  // Create, Load and FromRecord: the sheet ready to show, or null when Load
  // refused the file (after its message).
  static std::unique_ptr<CQLWPropertySheet> Open(const QString& path, QWidget* parent = nullptr,
                                                 const QString& shownName = QString());

  void Init();
  // The page tree; the sheet owns it from then on.
  void SetNavigator(CQLWTreeNavigator* navigator);
  void AddPages();
  bool Load();
  // After a load: a numeric setting of the file that does not read as a
  // number the setting can mean is named in a warning box.
  void WarnOfBadNumber();
  // Marks the control of a setting ("MOTION_ScaleFactorX") on its page until
  // the user edits it, and opens the sheet on that page.
  void MarkUnreadableSetting(const std::string& setting, const QString& why);
  // The index of the page whose model holds the member, or -1.
  int PageHolding(const void* member) const;
  void FromRecord();
  // 0, or ERR_NO_MEMORY when a block could not be copied into the record.
  int ToRecord() override;
  void Save();
  void SaveAs();
  void CloseSheet();
  void UpdateSaveButton();
  void EnableSaveButton(bool enable) override;
  // Help for the active page's topic (m_nHelpId); ShowHelp for a given id.
  void OnHelp();
  void ShowHelp(int contextId) override;
  // The variables list for a block-template edit (CMyEdit's right click).
  void ShowVariablesList(QWidget* edit) override;
  QWidget* HostWindow() override { return this; }
  void FillDescriptions();
  static int GetVariableDescriptionId(const QString& name);

  // Runs the sheet modally; QDialog::Accepted when it was closed.
  int DoModal();
  void SetTitle(const QString& title) { setWindowTitle(title); }

  // Pages in the sheet's order.
  int GetPageCount() const override { return static_cast<int>(m_pages.size()); }
  CQLWPropertyPage* GetPage(int index) const override;
  int GetPageIndex(const CQLWPropertyPage* page) const override;
  CQLWPropertyPage* GetActivePage() const override;
  // Activates a page: the active page is asked first (OnKillActive) and may
  // refuse; the new page is built on first use and told (OnSetActive).
  bool SetActivePage(int index) override;
  CQLWTreeNavigator* Navigator() const { return m_pNavigator; }
  QPushButton* Button(int id) const;
  SheetModels Models() override;
  CPPCycles* CyclesPage() override { return &m_Cycles; }

  QString m_strFilePath;
  Tab_t* m_pDescriptionTab = nullptr;
  TabSlots_t m_VariableSlots{};
  TabSlots_t m_DescriptionSlots{};
  QString m_strHelpFile;
  CQLWTreeNavigator* m_pNavigator = nullptr;

  CPPGeneral m_General;
  CPPMotion m_Motion;
  CPPCircle m_Circle;
  CPPSpindle m_Spindle;
  CPPFeedRate m_FeedRate;
  CPPToolChange m_ToolChange;
  CPPStartEnd m_StartEnd;
  CPPMiscellaneous m_Miscellaneous;
  CPPCycles m_Cycles;
  CPPVariable m_Variable;
  CPP4AxisMotion m_4AxisMotion;
  CPPHelixSpiral m_HelixSpiral;
  CPPSetup m_Setup;
  CQLWCutterComp m_CutterComp;
  CQLWCutMotionStartEnd m_CutMotionStartEnd;

 signals:
  // The definition was written under a new name (Save As); the browser that
  // opened the sheet follows it.
  void SavedAs(const QString& path);

 public slots:
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnInitDialog();
  bool WriteTo(const QString& path, int captionId);
  void AddPage(CQLWPropertyPage* page);

  QStackedWidget* m_pStack = nullptr;
  std::vector<CQLWPropertyPage*> m_pages;
  int m_nActivePage = -1;
  int m_nSelectPage = 0;
  bool m_bInitDone = false;
};
