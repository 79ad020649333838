// The edit controls of the pages' block-template fields: they behave like
// plain edits except that the right mouse button opens the variables list of
// the sheet, whose chosen name goes in at the caret. CMyEdit is the
// multi-line form, CMyLineEdit the single-line form (Motion and Feed rate).
// Both can be named in a dialog template (.ui) by their class names.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>

class CMyEdit : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit CMyEdit(QWidget* parent = nullptr);
  ~CMyEdit() override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
};

class CMyLineEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit CMyLineEdit(QWidget* parent = nullptr);
  ~CMyLineEdit() override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
};

// The right-click step both share: make the edit's sheet active, focus the
// edit and run the sheet's variables list for it. False when the edit
// belongs to no sheet.
bool QlwOpenVariablesList(QWidget* edit);
