#include "widgets/sort_grid_qt.h"

#include <QApplication>
#include <QHeaderView>
#include <QSignalBlocker>
#include <vector>

#include "widgets/sort_grid.h"

TSortGrid::TSortGrid(QWidget* parent) : QTableWidget(parent) {
  setSortingEnabled(false);  // the grid sorts itself, stably
  QHeaderView* header = horizontalHeader();
  header->setSectionsClickable(true);
  header->setHighlightSections(false);
  // A header click sorts; it must not also select the column, which would
  // move the current cell (and run whatever follows the current cell).
  disconnect(header, &QHeaderView::sectionPressed, this, nullptr);
  disconnect(header, &QHeaderView::sectionEntered, this, nullptr);
  connect(header, &QHeaderView::sectionClicked, this, &TSortGrid::sortRowsByColumn);
}

QString TSortGrid::cellText(int row, int column) const {
  const QTableWidgetItem* cell = item(row, column);
  return cell ? cell->text() : QString();
}

void TSortGrid::setCellText(int row, int column, const QString& text) {
  if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return;
  if (QTableWidgetItem* cell = item(row, column))
    cell->setText(text);
  else
    setItem(row, column, new QTableWidgetItem(text));
}

void TSortGrid::sortRowsByColumn(int column) {
  const int rows = rowCount(), columns = columnCount();
  if (rows == 0 || column < 0 || column >= columns) return;

  // A cell being typed into takes part with what has been typed so far.
  QWidget* focus = QApplication::focusWidget();
  if (state() == EditingState && focus && viewport()->isAncestorOf(focus)) {
    commitData(focus);
    closeEditor(focus, QAbstractItemDelegate::NoHint);
  }

  // Letters other than A..Z are folded here; the ordering folds A..Z itself.
  std::vector<std::string> keys;
  keys.reserve(static_cast<size_t>(rows));
  for (int row = 0; row < rows; ++row)
    keys.push_back(cellText(row, column).toCaseFolded().toStdString());
  const std::vector<int> order = SortedRowOrder(keys);

  // The moves are one change, reported by sorted(): no cellChanged for each
  // cell, and the current cell stays where it was without being reported.
  QSignalBlocker blocker(this);
  const int currentRowBefore = currentRow(), currentColumnBefore = currentColumn();
  std::vector<std::vector<QTableWidgetItem*>> taken(static_cast<size_t>(rows));
  for (int row = 0; row < rows; ++row)
    for (int col = 0; col < columns; ++col) taken[row].push_back(takeItem(row, col));
  for (int row = 0; row < rows; ++row)
    for (int col = 0; col < columns; ++col)
      if (QTableWidgetItem* cell = taken[order[row]][col]) setItem(row, col, cell);
  if (currentRow() != currentRowBefore || currentColumn() != currentColumnBefore)
    setCurrentCell(currentRowBefore, currentColumnBefore);

  horizontalHeader()->setSortIndicatorShown(true);
  horizontalHeader()->setSortIndicator(column, Qt::AscendingOrder);
  blocker.unblock();
  emit sorted();
}
