// The property sheet's page tree.
#include "app/QLWTreeNavigator.h"

#include <QHeaderView>

#include "app/PageHost.h"
#include "app/pages/PPCycles.h"

namespace {

const QString kCyclesCaption = QStringLiteral("Cycles");
// Item data: the page index in the sheet's order; -1 for the "Cycles" item,
// which stands for no page of its own.
constexpr int kPageRole = Qt::UserRole;
// Room for the tree's lines, buttons and indentation beside the widest text.
constexpr int kWidthMargin = 75;

}  // namespace

CQLWTreeNavigator::CQLWTreeNavigator() {
  setObjectName(QStringLiteral("CQLWTreeNavigator"));
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(true);
  setItemsExpandable(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(this, &QTreeWidget::currentItemChanged, this, &CQLWTreeNavigator::OnSelChanging);
  connect(this, &QTreeWidget::itemExpanded, this, [this] { UpdateWidth(); });
  connect(this, &QTreeWidget::itemCollapsed, this, [this] { UpdateWidth(); });
}

bool CQLWTreeNavigator::BuildTree() {
  if (!m_pSheet || m_pSheet->GetPageCount() == 0) return false;
  m_bSelecting = true;
  clear();
  m_pageItems.clear();
  for (int i = 0; i < m_pSheet->GetPageCount(); ++i) {
    CQLWPropertyPage* page = m_pSheet->GetPage(i);
    auto* item = new QTreeWidgetItem(this, QStringList(page->Caption()));
    if (page->Caption() != kCyclesCaption) {
      item->setData(0, kPageRole, i);
      m_pageItems.insert(page, item);
      continue;
    }
    // The Cycles item itself stands for no page; its children do.
    item->setData(0, kPageRole, -1);
    if (auto* cycles = qobject_cast<CPPCycles*>(page)) {
      for (const QString& name : cycles->CycleNames()) {
        auto* child = new QTreeWidgetItem(item, QStringList(name));
        child->setData(0, kPageRole, i);
      }
      if (item->childCount() > 0) m_pageItems.insert(page, item->child(0));
    }
  }
  m_bSelecting = false;
  UpdateWidth();
  return true;
}

CQLWPropertyPage* CQLWTreeNavigator::PageOf(const QTreeWidgetItem* item) const {
  if (!item || !m_pSheet) return nullptr;
  return m_pSheet->GetPage(item->data(0, kPageRole).toInt());
}

void CQLWTreeNavigator::OnSelChanging(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
  if (m_bSelecting || !current || !m_pSheet) return;
  CQLWPropertyPage* page = PageOf(current);
  CPPCycles* cycles = m_pSheet->CyclesPage();
  bool isCyclesItem = false;
  if (!page && current->text(0) == kCyclesCaption && current->parent() == nullptr) {
    // The Cycles item shows the Cycles page at the cycle chosen last.
    isCyclesItem = true;
    page = cycles;
  }
  // A cycle child becomes the Cycles page's item first, so that activating
  // the page keeps it selected.
  QTreeWidgetItem* cyclesItemBefore = m_pageItems.value(cycles, nullptr);
  const bool isCycleChild = page == cycles && !isCyclesItem;
  if (isCycleChild) m_pageItems.insert(cycles, current);
  if (page && !m_pSheet->SetActivePage(m_pSheet->GetPageIndex(page))) {
    if (isCycleChild) m_pageItems.insert(cycles, cyclesItemBefore);
    // The active page refused to be left: keep its item selected.
    m_bSelecting = true;
    setCurrentItem(previous);
    m_bSelecting = false;
    return;
  }
  if (m_pSheet->GetActivePage() == cycles) {
    // Two cycle names read alike, so a child names its cycle by position.
    if (isCycleChild) cycles->SelectCycleIndex(current->parent()->indexOfChild(current));
    else cycles->SelectCycle(current->text(0));
  }
  UpdateWidth();
}

void CQLWTreeNavigator::SelectPageItem(CQLWPropertyPage* page) {
  QTreeWidgetItem* item = m_pageItems.value(page, nullptr);
  if (!item || item == currentItem()) return;
  m_bSelecting = true;
  setCurrentItem(item);
  m_bSelecting = false;
}

void CQLWTreeNavigator::UpdateWidth() {
  const QFontMetrics metrics(font());
  int widest = 0;
  for (QTreeWidgetItemIterator it(this); *it; ++it) {
    const QTreeWidgetItem* item = *it;
    bool visible = true;
    for (const QTreeWidgetItem* up = item->parent(); up; up = up->parent())
      if (!up->isExpanded()) visible = false;
    if (visible) widest = std::max(widest, metrics.horizontalAdvance(item->text(0)));
  }
  m_nWidth = widest + kWidthMargin;
  setFixedWidth(m_nWidth);
}

#include "moc_QLWTreeNavigator.cpp"
