// Number helpers of the editor's edit controls. The pages use
// EditTextIsNumber to ignore half-typed numbers in their real-number fields:
// it refuses only what cannot yet be taken as a value (nothing, blanks, a lone
// sign or point, "-0", ".0"); anything else passes and the page's own
// validation judges it. Conversions read the longest leading number the text
// holds (blanks skipped), independently of the process locale.
#pragma once

#include <QLineEdit>
#include <QString>

// An edit for numbers; it adds no behaviour of its own.
class CDecimalEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit CDecimalEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}
};

int EditTextIsNumber(QString text);
// The text of an edit (QLineEdit or QPlainTextEdit); empty for anything else.
QString EditText(const QWidget* window);
int EditIsNumber(const QWidget* window);
// The leading number of a text: 0.0 when none fits.
double EditTextToDouble(const QString& text);
double EditGetDouble(const QWidget* window);
float EditGetFloat(const QWidget* window);
// Truncated toward zero; values beyond the int range are clamped to it and a
// value that is no number gives 0.
int EditGetInt(const QWidget* window);
