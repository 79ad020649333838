// Data exchange between the pages' controls and their models.
#include "app/pages/PPExchange.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSpinBox>
#include <QTreeWidget>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include "app/DecimalEdit.h"
#include "app/MessageBox.h"
#include "app/QLWPropertyPage.h"
#include "app/PageHost.h"

namespace ppx {
namespace {

// The spin box stands in for the arrows only: it rests at 0, and any move
// away from 0 is one arrow press.
constexpr int kSpinReach = 1000;

// Above 0 while a page takes its controls during editing (user-interface
// thread only).
int g_quietRefusals = 0;

std::string Trimmed(const std::u16string& text) {
  size_t b = 0, e = text.size();
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  std::string ascii;
  ascii.reserve(e - b);
  for (size_t i = b; i < e; ++i) {
    // Anything beyond ASCII cannot be part of a number.
    if (text[i] > 0x7F) return std::string(1, '?');
    ascii.push_back(static_cast<char>(text[i]));
  }
  return ascii;
}

void Refuse(QWidget* control, const QString& message) {
  if (g_quietRefusals > 0) return;
  QWidget* window = control ? control->window() : nullptr;
  QMessageBox box(QMessageBox::Warning, QlwProgramCaption(), message, QMessageBox::Ok, window);
  box.setObjectName(QStringLiteral("ExchangeMessage"));
  box.exec();
  if (control) control->setFocus();
}

QString Number(double value) { return QString::fromStdU16String(FormatDouble(value)); }

// The member marked as unreadable, and why (user-interface thread only).
const void* g_unreadable = nullptr;
std::u16string g_unreadableWhy;

void Unmark(QWidget* control) {
  control->setProperty(kUnreadableProperty, false);
  control->setStyleSheet(QString());
  control->setToolTip(QString());
}

// Marks the control when it shows the unreadable member; the user's first
// edit or click takes the mark away, and the member counts as mended.
void MarkIfUnreadable(QWidget* control, const void* member) {
  if (control == nullptr || member == nullptr || member != g_unreadable) return;
  if (control->property(kUnreadableProperty).toBool()) return;
  control->setProperty(kUnreadableProperty, true);
  control->setStyleSheet(QStringLiteral("border: 2px solid #d00000;"));
  control->setToolTip(QString::fromStdU16String(g_unreadableWhy));
  const auto mended = [control] {
    if (!control->property(kUnreadableProperty).toBool()) return;
    // Every button of a radio group shows the member.
    for (QWidget* w : control->window()->findChildren<QWidget*>())
      if (w->property(kUnreadableProperty).toBool()) Unmark(w);
    g_unreadable = nullptr;
    g_unreadableWhy.clear();
  };
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    QObject::connect(edit, &QLineEdit::textEdited, control, mended);
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    QObject::connect(button, &QAbstractButton::clicked, control, mended);
  }
}

const QString kTemplateFocusName = QStringLiteral("ppxTemplateFocus");

// Watches one template edit's focus.
class TemplateFocus : public QObject {
 public:
  TemplateFocus(QWidget* edit, std::function<void()> killFocus) : QObject(edit), m_killFocus(std::move(killFocus)) {
    setObjectName(kTemplateFocusName);
    for (QWidget* w = edit->parentWidget(); w && !m_page; w = w->parentWidget())
      if (w->inherits("CQLWPropertyPage")) m_page = w;
    edit->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) {
      // A line edit selects its text on tabbing in after this filter ran.
      QMetaObject::invokeMethod(this, [watched] { Deselect(watched); }, Qt::QueuedConnection);
      Deselect(watched);
    } else if (event->type() == QEvent::FocusOut && m_killFocus && PageAlive()) {
      m_killFocus();
    }
    return false;
  }

 private:
  static void Deselect(QObject* watched) {
    if (auto* line = qobject_cast<QLineEdit*>(watched)) {
      // Tabbing in selects the whole text with the caret at its end, which
      // scrolls a long template to its tail: show its start instead.
      if (line->hasSelectedText()) line->setCursorPosition(0);
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(watched)) {
      QTextCursor cursor = text->textCursor();
      if (cursor.hasSelection()) {
        cursor.clearSelection();
        text->setTextCursor(cursor);
      }
      text->ensureCursorVisible();
    }
  }

  // An edit loses the focus also while it is destroyed, inside the
  // destruction of its page, whose own part is gone by then (it is a plain
  // widget again): the page's handler must not run.
  bool PageAlive() const { return !m_page || m_page->inherits("CQLWPropertyPage"); }

  QWidget* m_page = nullptr;
  std::function<void()> m_killFocus;
};

// Watches a list's clicks and keys.
class ListActivity : public QObject {
 public:
  ListActivity(QTreeWidget* list, std::function<void()> activity)
      : QObject(list), m_list(list), m_viewport(list->viewport()), m_activity(std::move(activity)) {
    list->installEventFilter(this);
    m_viewport->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Compares pointers only: the list may be half destroyed here.
    const bool click = watched == m_viewport && event->type() == QEvent::MouseButtonRelease;
    const bool key = watched == m_list && event->type() == QEvent::KeyRelease;
    if (m_delivering || !(click || key)) return false;
    if (click) {
      // The view applies a click only when the button is released (a click
      // beside the rows clears the selection then), so the release goes to
      // the view first; the page then sees the selection the user sees, and
      // whatever row the page selects in return is not undone.
      std::unique_ptr<QEvent> copy(event->clone());
      m_delivering = true;
      QCoreApplication::sendEvent(m_viewport, copy.get());
      m_delivering = false;
      m_activity();
      return true;
    }
    m_activity();
    return false;
  }

 private:
  bool m_delivering = false;
  QObject* m_list;
  QObject* m_viewport;
  std::function<void()> m_activity;
};

}  // namespace

void MarkUnreadable(const void* member, const std::u16string& why) {
  g_unreadable = member;
  g_unreadableWhy = member != nullptr ? why : std::u16string();
}

const void* UnreadableMember() { return g_unreadable; }

void SetupList(QWidget* widget, const std::u16string& title, int width, std::initializer_list<std::u16string> rows) {
  auto* list = qobject_cast<QTreeWidget*>(widget);
  if (!list) return;
  const QSignalBlocker quiet(list);
  list->clear();
  list->setColumnCount(1);
  list->setHeaderLabels({QString::fromStdU16String(title)});
  list->headerItem()->setTextAlignment(0, Qt::AlignLeft | Qt::AlignVCenter);
  list->setColumnWidth(0, width);
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  for (const std::u16string& row : rows) list->addTopLevelItem(new QTreeWidgetItem({QString::fromStdU16String(row)}));
}

int SelectedRow(const QWidget* widget) {
  auto* list = qobject_cast<const QTreeWidget*>(widget);
  if (!list) return -1;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->isSelected()) return i;
  return -1;
}

void SelectRow(QWidget* widget, int row) {
  auto* list = qobject_cast<QTreeWidget*>(widget);
  if (!list || row < 0 || row >= list->topLevelItemCount()) return;
  const QSignalBlocker quiet(list);
  list->setCurrentItem(list->topLevelItem(row));
  list->topLevelItem(row)->setSelected(true);
}

void ConnectListActivity(QWidget* widget, std::function<void()> activity) {
  if (auto* list = qobject_cast<QTreeWidget*>(widget)) new ListActivity(list, std::move(activity));
}

bool TakeQuietly(CQLWPropertyPage* page) {
  if (!page) return false;
  ++g_quietRefusals;
  const bool ok = page->UpdateData(true);
  --g_quietRefusals;
  return ok;
}

void ConnectTemplateFocus(QWidget* edit, std::function<void()> killFocus) {
  if (edit) new TemplateFocus(edit, std::move(killFocus));
}

void DisconnectTemplateFocus(QWidget* edit) {
  if (!edit) return;
  for (QObject* watcher : edit->findChildren<QObject*>(kTemplateFocusName, Qt::FindDirectChildrenOnly)) delete watcher;
}

Tab_t* RefreshSheet(CQLWPropertyPage* page) {
  CQLWPageHost* sheet = page ? page->Sheet() : nullptr;
  if (!sheet) return nullptr;
  sheet->ToRecord();
  return sheet->m_pVariableTab;
}

std::u16string GetText(const QWidget* edit) {
  if (auto* line = qobject_cast<const QLineEdit*>(edit)) return line->text().toStdU16String();
  if (auto* text = qobject_cast<const QPlainTextEdit*>(edit)) {
    // The edit keeps line feeds; the definition's blocks carry CR LF.
    QString plain = text->toPlainText();
    plain.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return plain.toStdU16String();
  }
  return std::u16string();
}

void SetText(QWidget* edit, const std::u16string& value) {
  if (!edit || GetText(edit) == value) return;
  const QSignalBlocker quiet(edit);
  if (auto* line = qobject_cast<QLineEdit*>(edit)) {
    line->setText(QString::fromStdU16String(value));
    // A filled field shows the start of its text, not the tail that the
    // caret at the end would scroll to; the user's own typing is left alone.
    if (!line->hasFocus()) line->setCursorPosition(0);
  } else if (auto* text = qobject_cast<QPlainTextEdit*>(edit)) {
    QString plain = QString::fromStdU16String(value);
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text->setPlainText(plain);
  }
}

bool Text(bool save, QWidget* edit, std::u16string& value, int maxChars) {
  if (!edit) return true;
  if (!save) {
    // No typing limit on the edit: it would cut a longer code read from a file
    // as soon as it is shown. The length is checked when the value is taken.
    SetText(edit, value);
    return true;
  }
  std::u16string text = GetText(edit);
  if (maxChars >= 0 && text.size() > static_cast<size_t>(maxChars)) {
    Refuse(edit, QStringLiteral("Geben Sie nicht mehr als %1 Zeichen ein.").arg(maxChars));
    return false;
  }
  value = std::move(text);
  return true;
}

bool LinesFit(QWidget* edit, int maxChars) {
  if (!edit) return true;
  const std::u16string text = GetText(edit);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    size_t length = end - start;
    if (length > 0 && end < text.size() && text[end - 1] == u'\r') --length;
    if (length > static_cast<size_t>(maxChars)) {
      Refuse(edit, QStringLiteral("Geben Sie nicht mehr als %1 Zeichen in einer Zeile ein.").arg(maxChars));
      return false;
    }
    start = end + 1;
  }
  return true;
}

bool ParseInt(const std::u16string& text, int* out) {
  std::string s = Trimmed(text);
  if (!s.empty() && s.front() == '+') s.erase(0, 1);
  if (s.empty()) return false;
  long long v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
  *out = static_cast<int>(v);
  return true;
}

bool ParseDouble(const std::u16string& text, double* out) {
  std::string s = Trimmed(text);
  if (!s.empty() && s.front() == '+') s.erase(0, 1);
  if (s.empty()) return false;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

std::u16string FormatDouble(double value) {
  // 15 significant digits where they read back as the same double, else as
  // many as that takes (at most 17): fewer would change the setting when the
  // page is left, whatever the field's width.
  char buffer[64];
  for (int digits = 15;; ++digits) {
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    if (ec != std::errc()) return u"0";
    double back = 0.0;
    std::from_chars(buffer, end, back, std::chars_format::general);
    if (back == value || digits >= 17) return std::u16string(buffer, end);
  }
}

bool Int(bool save, QWidget* edit, int& value, int min, int max) {
  if (!edit) return true;
  if (!save) {
    SetText(edit, QString::number(value).toStdU16String());
    MarkIfUnreadable(edit, &value);
    return true;
  }
  int v = 0;
  const bool ranged = min <= max;
  if (!ParseInt(GetText(edit), &v)) {
    Refuse(edit, ranged ? QStringLiteral("Geben Sie eine ganze Zahl zwischen %1 und %2 ein.").arg(min).arg(max)
                        : QStringLiteral("Geben Sie eine ganze Zahl ein."));
    return false;
  }
  if (ranged && (v < min || v > max)) {
    Refuse(edit, QStringLiteral("Geben Sie eine ganze Zahl zwischen %1 und %2 ein.").arg(min).arg(max));
    return false;
  }
  value = v;
  return true;
}

bool Double(bool save, QWidget* edit, double& value, double min, double max) {
  if (!edit) return true;
  if (!save) {
    SetText(edit, FormatDouble(value));
    MarkIfUnreadable(edit, &value);
    return true;
  }
  double v = 0.0;
  const bool ranged = min <= max;
  if (!ParseDouble(GetText(edit), &v) || (ranged && (v < min || v > max))) {
    Refuse(edit, ranged ? QStringLiteral("Geben Sie eine Zahl zwischen %1 und %2 ein.").arg(Number(min), Number(max))
                        : QStringLiteral("Geben Sie eine Zahl ein."));
    return false;
  }
  value = v;
  return true;
}

bool ScaleFactor(bool save, QWidget* edit, double& value, double min, double max) {
  if (!edit) return true;
  if (save) {
    double v = 0.0;
    if (ParseDouble(GetText(edit), &v) && v == 0.0) {
      Refuse(edit, QStringLiteral("Ein Faktor von 0 setzt jeden Wert auf 0. Geben Sie eine Zahl ungleich 0 ein."));
      return false;
    }
  }
  return Double(save, edit, value, min, max);
}

void Check(bool save, QWidget* box, int& value) {
  auto* button = qobject_cast<QAbstractButton*>(box);
  if (!button) return;
  if (save) {
    value = button->isChecked() ? 1 : 0;
    return;
  }
  const QSignalBlocker quiet(button);
  button->setChecked(value != 0);
  MarkIfUnreadable(button, &value);
}

void Radio(bool save, std::initializer_list<QWidget*> group, int& value) {
  if (save) {
    int index = 0;
    value = -1;
    for (QWidget* w : group) {
      auto* button = qobject_cast<QAbstractButton*>(w);
      if (button && button->isChecked()) {
        value = index;
        break;
      }
      ++index;
    }
    return;
  }
  int index = 0;
  for (QWidget* w : group) {
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      const QSignalBlocker quiet(button);
      // Auto-exclusive buttons refuse to be all cleared.
      const bool exclusive = button->autoExclusive();
      button->setAutoExclusive(false);
      button->setChecked(index == value);
      button->setAutoExclusive(exclusive);
      MarkIfUnreadable(button, &value);
    }
    ++index;
  }
}

void Enable(std::initializer_list<QWidget*> controls, bool enable) {
  for (QWidget* w : controls)
    if (w) w->setEnabled(enable);
}

void ConnectSpin(QWidget* spin, std::function<void(bool up)> step) {
  auto* box = qobject_cast<QSpinBox*>(spin);
  if (!box) return;
  box->setRange(-kSpinReach, kSpinReach);
  box->setValue(0);
  // Only the arrows are used: its own text field must take neither the
  // focus nor typing, or a tab stop would land in an invisible field whose
  // digits count as arrow presses.
  box->setFocusPolicy(Qt::NoFocus);
  if (auto* field = box->findChild<QLineEdit*>()) {
    field->setFocusPolicy(Qt::NoFocus);
    field->setReadOnly(true);
  }
  QObject::connect(box, &QSpinBox::valueChanged, box, [box, step](int v) {
    if (v == 0) return;
    {
      const QSignalBlocker quiet(box);
      box->setValue(0);
    }
    step(v > 0);
  });
}

void ConnectBuddySpin(QWidget* spin, QWidget* edit, int min, int max) {
  ConnectSpin(spin, [edit, min, max](bool up) {
    if (!edit) return;
    long long v = EditGetInt(edit);
    v += up ? 1 : -1;
    if (v < min) v = min;
    if (v > max) v = max;
    const std::u16string text = QString::number(v).toStdU16String();
    if (auto* line = qobject_cast<QLineEdit*>(edit)) line->setText(QString::fromStdU16String(text));
  });
}

}  // namespace ppx
