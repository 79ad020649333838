// The base of the five pages that edit multi-line macro blocks: Start/End,
// Tool Change, Setup, Cutter Compensation and Cut Motion Start/End.
//
// Each block is one text of the page's model in which every line ends with
// CR LF (the sheet's transfer joins and stores them); its edit is a CMyEdit,
// so a right click offers the variables list. Filling the edits counts as no
// change; every keystroke afterwards does, and the typed text reaches the
// model with it (and again when the page is left or saved), so nothing typed
// is lost whichever way the sheet is saved. None of these pages has a sample.
#pragma once

#include <QPointer>
#include <string>
#include <vector>

#include "app/QLWPropertyPage.h"

class CMacroBlockPage : public CQLWPropertyPage {
  Q_OBJECT

 public:
  ~CMacroBlockPage() override;

  bool UpdateData(bool saveAndValidate) override;
  void OnInitDialog() override;
  // When filled: the controls go into the model and the change is counted.
  void NotifySheetChanged() override;

 protected:
  // How an edit takes the focus by the Tab key: with nothing selected (the
  // caret where it was), or with all its text selected as a dialog selects
  // an edit it tabs into.
  enum TabFocus { kTabKeepsCaret, kTabSelectsAll };

  CMacroBlockPage(int dialogId, const QString& caption);
  // Registers a block edit and its model member; the edits are filled in the
  // order they are added.
  void AddBlock(int id, std::u16string* member, TabFocus tabFocus);
  // The page's other values (check boxes); the base has none.
  virtual void ExchangeValues(bool save);

 private:
  struct Block {
    int id;
    std::u16string* member;
    TabFocus tabFocus;
  };
  void CopyAllEdits();
  void FillEdits();

  std::vector<Block> m_blocks;
  // The focus watchers of the edits that select all on Tab.
  std::vector<QPointer<QObject>> m_tabWatchers;
};
