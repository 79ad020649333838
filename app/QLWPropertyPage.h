// The base of the property sheet's fifteen pages.
//
// A page is shown from its own dialog template (QlwLoadDialog by its dialog
// id, controls named by their ids) and named in the sheet's page tree by its
// English caption. The sheet adds the pages in its order; a page builds its
// controls when it is first activated (OnInitDialog, once), stores its dialog
// id as the sheet's help topic on every activation (OnSetActive), and may
// refuse to be left (OnKillActive, after its validation). Edits count as
// changes of the definition through NotifySheetChanged. The settings a page
// edits live in a toolkit-free model beside it; the sheet's transfer moves
// them between that model and the definition record.
#pragma once

#include <QString>
#include <QWidget>

class CQLWPageHost;
class QPlainTextEdit;
class QLineEdit;

class CQLWPropertyPage : public QWidget {
  Q_OBJECT

 public:
  CQLWPropertyPage(int dialogId, const QString& caption);
  ~CQLWPropertyPage() override;

  int DialogId() const { return m_nDialogId; }
  // The tree caption ("General", "Cycles", ...).
  const QString& Caption() const { return m_strCaption; }
  void SetCaption(const QString& caption) { m_strCaption = caption; }

  // The page's dialog template as built (null until the page was created).
  QWidget* Dialog() const { return m_pDialog; }
  bool IsCreated() const { return m_pDialog != nullptr; }
  // Builds the page's controls from its dialog template and runs
  // OnInitDialog, the first time only. False when the template is missing.
  bool EnsureCreated();

  // Control `id` of the page's dialog, null when there is none.
  QWidget* Control(int id) const;
  template <typename T>
  T* ControlAs(int id) const { return qobject_cast<T*>(Control(id)); }

  // Exchange between the controls and the model: from the controls (with
  // validation; false when a value is refused and the page's message was
  // shown) or into the controls. The base has nothing to exchange.
  virtual bool UpdateData(bool saveAndValidate);

  // Called once, after the controls were built: put the model into the
  // controls, set ranges, enabling and samples. Ends with m_bInitialized = 1.
  virtual void OnInitDialog();
  // Every activation: the help topic becomes this page's dialog id; pages
  // that rebuild their sample on activation do it here after the base.
  virtual void OnSetActive();
  // Leaving the page (or saving while it is active): false keeps it active
  // (a block line too long or its validation failed; the message was shown).
  virtual bool OnKillActive();
  // The longest line of a block template that the definition reader keeps;
  // a longer line would come back split into several lines.
  static constexpr int kBlockLineMax = 1023;
  // True when every line of the page's block templates fits kBlockLineMax;
  // otherwise the length message was shown for the first edit that does not.
  bool BlockLinesFit();

  // The sheet the page belongs to, null until it was added.
  CQLWPageHost* Sheet() const { return m_pSheet; }
  void AttachToSheet(CQLWPageHost* sheet) { m_pSheet = sheet; }

  // Change notification: nothing before OnInitDialog finished; otherwise
  // the controls go into the model, the sheet counts one change and enables
  // its Save button. Pages add their own steps after calling it.
  virtual void NotifySheetChanged();
  // Counts one change on the sheet and enables Save, without an exchange
  // (spin controls of real-number fields).
  void CountChange();

  // Makes an edit a read-only sample field with the grey sample background
  // RGB(229, 229, 229).
  static void MakeSampleField(QWidget* edit);

  // 1 once OnInitDialog has filled the controls.
  int m_bInitialized = 0;

 protected:
  bool event(QEvent* e) override;

 private:
  int m_nDialogId;
  QString m_strCaption;
  QWidget* m_pDialog = nullptr;
  CQLWPageHost* m_pSheet = nullptr;
};
