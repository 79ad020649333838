// The base of the macro block pages.
#include "app/pages/MacroBlockPage.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPlainTextEdit>
#include <functional>

#include "app/pages/PPExchange.h"

namespace {

// Selects an edit's whole text when the Tab key brings the focus to it, and
// runs `killFocus` when the edit loses the focus.
class SelectAllOnTab : public QObject {
 public:
  SelectAllOnTab(QPlainTextEdit* edit, std::function<void()> killFocus)
      : QObject(edit), m_killFocus(std::move(killFocus)) {
    edit->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
        if (auto* edit = qobject_cast<QPlainTextEdit*>(watched)) edit->selectAll();
    } else if (event->type() == QEvent::FocusOut && m_killFocus) {
      m_killFocus();
    }
    return false;
  }

 private:
  std::function<void()> m_killFocus;
};

}  // namespace

CMacroBlockPage::CMacroBlockPage(int dialogId, const QString& caption) : CQLWPropertyPage(dialogId, caption) {}

CMacroBlockPage::~CMacroBlockPage() {
  // The edits lose the focus also while they are destroyed, after this page's
  // own part is gone: they must stop calling it before.
  for (const QPointer<QObject>& watcher : m_tabWatchers) delete watcher.data();
  for (const Block& block : m_blocks) ppx::DisconnectTemplateFocus(Control(block.id));
}

void CMacroBlockPage::AddBlock(int id, std::u16string* member, TabFocus tabFocus) {
  m_blocks.push_back({id, member, tabFocus});
}

void CMacroBlockPage::ExchangeValues(bool) {}

bool CMacroBlockPage::UpdateData(bool saveAndValidate) {
  ExchangeValues(saveAndValidate);
  if (saveAndValidate && m_bInitialized) CopyAllEdits();
  return true;
}

void CMacroBlockPage::CopyAllEdits() {
  for (const Block& block : m_blocks)
    if (QWidget* edit = Control(block.id)) *block.member = ppx::GetText(edit);
}

void CMacroBlockPage::FillEdits() {
  for (const Block& block : m_blocks) ppx::SetText(Control(block.id), *block.member);
}

void CMacroBlockPage::OnInitDialog() {
  ExchangeValues(false);
  FillEdits();
  for (const Block& block : m_blocks) {
    auto* edit = ControlAs<QPlainTextEdit>(block.id);
    if (!edit) continue;
    connect(edit, &QPlainTextEdit::textChanged, this, [this] { NotifySheetChanged(); });
    const int id = block.id;
    std::u16string* member = block.member;
    auto killFocus = [this, id, member] {
      if (QWidget* e = Control(id)) *member = ppx::GetText(e);
    };
    if (block.tabFocus == kTabSelectsAll) m_tabWatchers.emplace_back(new SelectAllOnTab(edit, killFocus));
    else ppx::ConnectTemplateFocus(edit, killFocus);
  }
  m_bInitialized = 1;
}

void CMacroBlockPage::NotifySheetChanged() {
  if (!m_bInitialized) return;
  UpdateData(true);
  CountChange();
}

#include "moc_MacroBlockPage.cpp"
