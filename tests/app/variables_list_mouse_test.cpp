// The variables list as a user meets it: the row under the mouse is the
// selected one, so what is highlighted is what a click inserts.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include "app/VariablesListDlg.h"
#include "app_test_util.h"
#include "post/Tab.h"
#include "post/PostOwners.h"

namespace {

using apptest::OnNextModal;

TEST(VariablesListMouse, RowUnderTheMouseIsSelected) {
  const TabPtr owned = PostMakeTab();
  ASSERT_NE(owned, nullptr);
  Tab_t* tab = owned.get();
  for (const char16_t* name : {u"[A]", u"[B]", u"[C]", u"[D]", u"[E]"}) {
    TabEntry_t entry{};
    std::u16string(name).copy(entry.Keyword, TAB_KEYWORD_SIZE - 1);
    TabSetText(&entry, u"x");
    ASSERT_EQ(TabInsert(tab, &entry), ERR_OK);
  }
  QLineEdit target;
  CVariablesListDlg list(nullptr);
  list.SetVariableTable(tab);
  list.SetTargetEdit(&target);
  QList<int> selectedWhileMoving;
  OnNextModal([&](QWidget* w) {
    QTableWidget* table = static_cast<CVariablesListDlg*>(w)->List();
    for (int row : {3, 1, 4}) {
      QTest::mouseMove(table->viewport(), table->visualItemRect(table->item(row, 0)).center());
      const QList<QTableWidgetSelectionRange> ranges = table->selectedRanges();
      selectedWhileMoving << (ranges.size() == 1 && ranges.front().rowCount() == 1 ? ranges.front().topRow() : -1);
    }
    static_cast<QDialog*>(w)->reject();
  });
  list.exec();
  EXPECT_EQ(selectedWhileMoving, (QList<int>{3, 1, 4}));
  EXPECT_TRUE(target.text().isEmpty());
}

}  // namespace
