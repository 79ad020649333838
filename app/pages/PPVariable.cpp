// The "Variables" page of the property sheet (dialog 136).
#include "app/pages/PPVariable.h"

#include <QHeaderView>
#include <QTableWidget>

#include "app/PageHost.h"
#include "app/Resources.h"

namespace {

// Shows the sheet's variable table as a two-column list that cannot be edited. OnInitDialog sets
// up the columns and colours, while each activation has the sheet write to its record and then
// calls FillList. FillList lets the model rebuild its rows and copies them into fresh table items,
// so the widget holds no data of its own.
enum : int { kList = 1001, kNameHeading = 151, kValueHeading = 152 };

}  // namespace

CPPVariable::CPPVariable() : CQLWPropertyPage(136, QStringLiteral("Variables")) {}

QTableWidget* CPPVariable::List() const { return ControlAs<QTableWidget>(kList); }

void CPPVariable::OnInitDialog() {
  if (QTableWidget* list = List()) {
    list->setColumnCount(2);
    list->setHorizontalHeaderLabels({QlwString(kNameHeading), QlwString(kValueHeading)});
    // The header items exist only once the labels are set, so the alignment has to follow that
    // call.
    list->horizontalHeaderItem(0)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list->horizontalHeaderItem(1)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list->horizontalHeader()->setSectionsClickable(false);
    // Rows as compact as a list's: one line of text each.
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
    list->setColumnWidth(0, 200);
    list->setColumnWidth(1, 600);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setShowGrid(true);
    QPalette palette = list->palette();
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Base, QColor(174, 215, 255));
    list->setPalette(palette);
  }
  CQLWPropertyPage::OnInitDialog();
}

void CPPVariable::OnSetActive() {
  // Has to run before FillList, or the rows would show values from before the latest edits.
  if (Sheet()) Sheet()->ToRecord();
  CQLWPropertyPage::OnSetActive();
  FillList();
}

void CPPVariable::FillList() {
  QTableWidget* list = List();
  if (!list) return;
  // Without a sheet the model gets a null table and the list ends up empty.
  m_model.FillRows(Sheet() ? Sheet()->m_pVariableTab : nullptr);
  // Deletes the old cell items but keeps the headings.
  list->clearContents();
  list->setRowCount(static_cast<int>(m_model.Rows.size()));
  int row = 0;
  for (const PPVariableRow& r : m_model.Rows) {
    auto* name = new QTableWidgetItem(QString::fromStdU16String(r.Name));
    auto* value = new QTableWidgetItem(QString::fromStdU16String(r.Value));
    // Leaving out the editable flag stops typing in the cell.
    name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    list->setItem(row, 0, name);
    list->setItem(row, 1, value);
    ++row;
  }
}

#include "moc_PPVariable.cpp"
