// What the pages, their template edits and the page tree may ask of the sheet
// that holds them. The sheet implements it; the pages, the edits and the tree
// know the sheet only through it, so that the sheet can build and call them
// without their calling back into its file.
//
// The state below is the sheet's, shared with its pages: the definition
// record (brought up to date by ToRecord), the count of edits since the last
// save, the sample variables and the help topic of the active page.
#pragma once

#include "app/SheetTransfer.h"
#include "app/StringIds.h"

class CPPCycles;
class CQLWPropertyPage;
class QWidget;
struct PostDefinition_t;
struct Tab_t;

class CQLWPageHost {
 public:
  virtual ~CQLWPageHost() = default;

  // Copies the pages' models into the definition record and refreshes the
  // sample variables: 0, or ERR_NO_MEMORY when a block could not be copied.
  virtual int ToRecord() = 0;
  virtual void EnableSaveButton(bool enable) = 0;
  virtual void ShowHelp(int contextId) = 0;
  // The variables list for a block-template edit; the chosen name goes in at
  // the edit's caret.
  virtual void ShowVariablesList(QWidget* edit) = 0;
  // The sheet's window (activated before the variables list opens).
  virtual QWidget* HostWindow() = 0;
  virtual SheetModels Models() = 0;

  // Pages in the sheet's order, and the page activation of the page tree.
  virtual int GetPageCount() const = 0;
  virtual CQLWPropertyPage* GetPage(int index) const = 0;
  virtual int GetPageIndex(const CQLWPropertyPage* page) const = 0;
  virtual CQLWPropertyPage* GetActivePage() const = 0;
  virtual bool SetActivePage(int index) = 0;
  // The Cycles page, whose cycles the page tree lists as children.
  virtual CPPCycles* CyclesPage() = 0;

  PostDefinition_t* m_pDefinition = nullptr;
  int m_nModified = 0;
  Tab_t* m_pVariableTab = nullptr;
  int m_nHelpId = kQlwSheetHelpId;

 protected:
  CQLWPageHost() = default;
  CQLWPageHost(const CQLWPageHost&) = delete;
  CQLWPageHost& operator=(const CQLWPageHost&) = delete;
};
