// Number helpers of the editor's edit controls.
#include "app/DecimalEdit.h"

#include <QPlainTextEdit>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

// Judges and converts the text of edit controls. Text flows from the widget through EditText to
// EditTextToDouble, the one parser, whose result the float and int getters narrow.
// EditTextIsNumber uses the same parser for its check, so both agree on what a leading number is.
// A null widget counts as no number and reads as 0.
int EditTextIsNumber(QString text) {
  if (text.isEmpty()) return 0;
  text = text.trimmed();
  if (text.isEmpty()) return 0;
  // "0" passes because only text with a leading point or minus is checked for its value; "-0" and
  // "-x" both convert to zero and are refused.
  if ((text.front() == u'.' || text.front() == u'-') && EditTextToDouble(text) == 0.0) return 0;
  return 1;
}

QString EditText(const QWidget* window) {
  if (auto* line = qobject_cast<const QLineEdit*>(window)) return line->text();
  if (auto* plain = qobject_cast<const QPlainTextEdit*>(window)) return plain->toPlainText();
  return QString();
}

int EditIsNumber(const QWidget* window) {
  if (!window) return 0;
  return EditTextIsNumber(EditText(window));
}

double EditTextToDouble(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && text[i].isSpace()) ++i;
  // Only ASCII can belong to a number; take the run of it that follows.
  std::string ascii;
  for (; i < text.size() && text[i].unicode() < 0x80 && !text[i].isSpace(); ++i)
    ascii.push_back(static_cast<char>(text[i].unicode()));
  const char* first = ascii.data();
  const char* last = ascii.data() + ascii.size();
  bool negative = false;
  // The sign is taken off here because from_chars does not accept a plus.
  if (first != last && (*first == '+' || *first == '-')) {
    negative = *first == '-';
    ++first;
  }
  // from_chars takes no sign of its own here, so "+-1" is refused as the C
  // library refuses it.
  if (first != last && (*first == '+' || *first == '-')) return 0.0;
  double value = 0.0;
  const auto result = std::from_chars(first, last, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    value = std::numeric_limits<double>::infinity();
  } else if (result.ec != std::errc()) {
    return 0.0;
  }
  return negative ? -value : value;
}

double EditGetDouble(const QWidget* window) {
  if (!window) return 0.0;
  return EditTextToDouble(EditText(window));
}

float EditGetFloat(const QWidget* window) {
  if (!window) return 0.0f;
  return static_cast<float>(EditGetDouble(window));
}

int EditGetInt(const QWidget* window) {
  if (!window) return 0;
  const double value = std::trunc(EditGetDouble(window));
  // NaN fails both comparisons below and has no int value, so it must be caught before the cast.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

#include "moc_DecimalEdit.cpp"
