// The property sheet's page tree: one root item per page, captioned with the
// page's caption, and under "Cycles" one child per cycle, so that the user can
// jump straight to a cycle. It keeps itself as wide as its widest visible item
// text plus 75 pixels.
#pragma once

#include <QHash>
#include <QTreeWidget>

class CQLWPropertyPage;
class CQLWPageHost;

class CQLWTreeNavigator : public QTreeWidget {
  Q_OBJECT

 public:
  CQLWTreeNavigator();

  void SetSheet(CQLWPageHost* sheet) { m_pSheet = sheet; }
  // Fills the tree from the sheet's pages; false when the sheet has none.
  bool BuildTree();
  void UpdateWidth();
  // Selects the item that stands for a page (for "Cycles", the cycle chosen
  // last), without activating anything further.
  void SelectPageItem(CQLWPropertyPage* page);
  // The width the tree has been given.
  int ControlWidth() const { return m_nWidth; }

 private:
  void OnSelChanging(QTreeWidgetItem* current, QTreeWidgetItem* previous);
  CQLWPropertyPage* PageOf(const QTreeWidgetItem* item) const;

  CQLWPageHost* m_pSheet = nullptr;
  QHash<const CQLWPropertyPage*, QTreeWidgetItem*> m_pageItems;
  int m_nWidth = 0;
  bool m_bSelecting = false;
};
