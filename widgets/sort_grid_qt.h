// TSortGrid: a text grid whose rows sort by a column when the user clicks
// that column's header. Qt's header row stands in for the fixed top row, so
// table row 0 is the first data row.
//
// Sorting is ascending and stable (rows that compare equal keep their order).
// A column whose non-empty cells all read as decimal numbers sorts by value;
// any other column sorts as text without regard to letter case. Empty cells
// go after all others, so the filled rows stay at the top of a mostly empty
// grid.
#pragma once

#include <QString>
#include <QTableWidget>

class TSortGrid : public QTableWidget {
  Q_OBJECT

 public:
  explicit TSortGrid(QWidget* parent = nullptr);

  // Cell text; an absent cell reads as empty, and writing one creates it.
  QString cellText(int row, int column) const;
  void setCellText(int row, int column, const QString& text);

  // What a click on the column's header does. An empty grid or a column
  // outside the grid is left alone.
  void sortRowsByColumn(int column);

 signals:
  // The rows have been put in a new order by a header click or by
  // sortRowsByColumn. The moves themselves emit no cellChanged.
  void sorted();
};
