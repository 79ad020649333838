// The variables list.
#include "app/VariablesListDlg.h"

#include <QCursor>
#include <QHeaderView>
#include <QLayout>
#include <QScrollBar>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "app/MessageBox.h"
#include "app/Resources.h"
#include "post/Tab.h"

// Shows the entries of a variable table as a sorted list of names and values and puts the clicked
// name into an edit field. The constructor loads the dialog and finds the list control; exec then
// fills, sizes and places everything before the modal loop starts. The table has to be set before
// exec, because the rows are copied from it at that point. A click ends in OnClickList, which
// inserts the name into the target and closes the dialog.
CVariablesListDlg::CVariablesListDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CVariablesListDlg"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (QWidget* dialog = QlwLoadDialog(158, this)) {
    layout->addWidget(dialog);
    setWindowTitle(dialog->windowTitle());
    resize(dialog->size());
    m_pList = QlwControl<QTableWidget>(dialog, 1001);
  }
}

CVariablesListDlg::~CVariablesListDlg() = default;

// The preparation runs first because it measures and moves the dialog, which should be finished
// when it appears.
int CVariablesListDlg::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void CVariablesListDlg::OnInitDialog() {
  if (!m_pList) return;
  m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
  m_pList->setShowGrid(true);
  // Without tracking, cellEntered comes only while a mouse button is held, and the selection would
  // not follow the pointer.
  m_pList->setMouseTracking(true);
  m_pList->horizontalHeader()->hide();
  m_pList->verticalHeader()->hide();
  FillList();
  connect(m_pList, &QTableWidget::cellClicked, this, [this] { OnClickList(); });
  connect(m_pList, &QTableWidget::cellDoubleClicked, this, [this] { OnClickList(); });
  // The row under the mouse becomes the selected one, so a click takes the
  // row the user points at.
  connect(m_pList, &QTableWidget::cellEntered, this, [this](int row, int) {
    if (row != m_pList->currentRow()) m_pList->selectRow(row);
  });

  // Fit the list to its rows when they need less than the dialog's height
  // (measured on the laid-out dialog, before it is shown).
  if (layout()) layout()->activate();
  if (QLayout* inner = m_pList->parentWidget()->layout()) inner->activate();
  const int rows = m_pList->rowCount();
  // The height of the first row stands for all of them.
  const int rowHeight = rows > 0 ? m_pList->rowHeight(0) : 0;
  if (rows > 0 && rowHeight * rows < height()) {
    const int frame = m_pList->frameWidth() * 2;
    // The wide description column brings a horizontal scroll bar below the rows.
    const int columns = m_pList->columnWidth(0) + m_pList->columnWidth(1);
    const int scrollBar = columns > m_pList->width() - frame ? m_pList->horizontalScrollBar()->sizeHint().height() : 0;
    // With 10 rows of 30, a frame of 2 and a scroll bar of 15 this is 317; a list 400 high then
    // shrinks by 83, and so does the dialog.
    const int listHeight = rowHeight * rows + frame + scrollBar;
    const int shrink = m_pList->height() - listHeight;
    if (shrink > 0) {
      // A fixed height keeps the layout from stretching the list again when the dialog is resized.
      m_pList->setFixedHeight(listHeight);
      resize(width(), height() - shrink);
    }
  }
  // Just below and to the right of the mouse.
  const QPoint offset = m_pList->mapTo(this, QPoint(0, 0));
  move(QCursor::pos() + offset + QPoint(5, 5));
}

void CVariablesListDlg::FillList() {
  m_pList->clearContents();
  m_pList->setRowCount(0);
  m_pList->setColumnCount(2);
  m_pList->setColumnWidth(0, 200);
  m_pList->setColumnWidth(1, 600);
  if (!m_pTable) return;
  struct Row {
    QString name;
    QString value;
  };
  std::vector<Row> rows;
  const int count = TabCount(m_pTable);
  rows.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    TabEntry_t* entry = nullptr;
    // Entries that cannot be read are skipped, so the row count is taken later from the collected
    // rows and not from count.
    if (TabGetAt(m_pTable, i, &entry) != ERR_OK || !entry) continue;
    rows.push_back({QString::fromUtf16(entry->Keyword), QString::fromUtf16(entry->ValueText)});
  }
  // Names that differ only in letter case compare equal, and the stable sort keeps them in table
  // order.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
  });
  m_pList->setRowCount(static_cast<int>(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r) {
    auto* name = new QTableWidgetItem(rows[r].name);
    auto* value = new QTableWidgetItem(rows[r].value);
    // Leaving out the editable flag keeps a double click from opening a cell editor. The list
    // widget owns both items once they are set.
    name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    m_pList->setItem(static_cast<int>(r), 0, name);
    m_pList->setItem(static_cast<int>(r), 1, value);
  }
  if (!rows.empty()) {
    m_pList->selectRow(0);
    m_pList->setCurrentCell(0, 0);
  }
}

void CVariablesListDlg::OnClickList() {
  if (m_pList && m_pTargetEdit) {
    const QList<QTableWidgetSelectionRange> ranges = m_pList->selectedRanges();
    // Stays -1 when nothing is selected, and then no text is inserted.
    int row = -1;
    for (const QTableWidgetSelectionRange& range : ranges)
      if (row < 0 || range.topRow() < row) row = range.topRow();
    if (row >= 0 && m_pList->item(row, 0)) {
      const QString name = m_pList->item(row, 0)->text();
      if (auto* plain = qobject_cast<QPlainTextEdit*>(m_pTargetEdit)) plain->insertPlainText(name);
      else if (auto* line = qobject_cast<QLineEdit*>(m_pTargetEdit)) line->insert(name);
    }
  }
  // Closes the dialog even when there was no target or no selected row.
  accept();
}

#include "moc_VariablesListDlg.cpp"
