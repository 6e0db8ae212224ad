// TSortGrid driven with the mouse and keyboard, as the label grid is used.
#include <QHeaderView>
#include <QSignalSpy>
#include <QtTest>

#include "widgets/sort_grid_qt.h"

class TestSortGrid : public QObject {
  Q_OBJECT

 private:
  // The label grid's shape: two columns under a header, 150 rows.
  static void Shape(TSortGrid& grid) {
    grid.setColumnCount(2);
    grid.setRowCount(150);
    grid.setHorizontalHeaderLabels({"Address", "Label"});
    grid.resize(300, 400);
  }

  static void Fill(TSortGrid& grid, const QList<QPair<QString, QString>>& rows) {
    for (int r = 0; r < rows.size(); ++r) {
      grid.setCellText(r, 0, rows[r].first);
      grid.setCellText(r, 1, rows[r].second);
    }
  }

  static QStringList Column(const TSortGrid& grid, int column, int rows) {
    QStringList texts;
    for (int r = 0; r < rows; ++r) texts << grid.cellText(r, column);
    return texts;
  }

  // As typed on the keyboard: the first key opens the cell's editor, which
  // then has the focus and takes the rest.
  static void TypeIntoCell(TSortGrid& grid, const QString& text) {
    for (QChar ch : text) {
      QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &grid;
      QTest::keyClick(target, ch.toLatin1());
    }
  }

  static void ClickHeader(TSortGrid& grid, int column) {
    QHeaderView* header = grid.horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }

 private slots:
  void headerClickSortsTextStablyWithoutRegardToCase() {
    TSortGrid grid;
    Shape(grid);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    Fill(grid, {{"0103", "beta"}, {"0100", "Alpha"}, {"0200", "alpha"}, {"0110", "BETA"},
                {"", "gamma"}, {"0300", "Beta"}});
    QSignalSpy sorted(&grid, &TSortGrid::sorted);
    QSignalSpy changed(&grid, &QTableWidget::cellChanged);

    ClickHeader(grid, 1);
    QCOMPARE(sorted.count(), 1);
    QCOMPARE(changed.count(), 0);  // one change, told by sorted()
    QCOMPARE(Column(grid, 1, 7),
             QStringList({"Alpha", "alpha", "beta", "BETA", "Beta", "gamma", ""}));
    // Whole rows move: each address stays beside its label.
    QCOMPARE(Column(grid, 0, 6), QStringList({"0100", "0200", "0103", "0110", "0300", ""}));

    // Addresses such as 0100 read as numbers but an empty cell does not
    // count; "0110" < "0200" either way, the rows with no address go last.
    ClickHeader(grid, 0);
    QCOMPARE(sorted.count(), 2);
    QCOMPARE(Column(grid, 0, 7), QStringList({"0100", "0103", "0110", "0200", "0300", "", ""}));
    QCOMPARE(grid.cellText(5, 1), QString("gamma"));
  }

  void numbersSortByValueWhenTheWholeColumnIsNumeric() {
    TSortGrid grid;
    Shape(grid);
    Fill(grid, {{"10", "a"}, {"9", "b"}, {"100", "c"}, {"9", "d"}});
    grid.sortRowsByColumn(0);
    QCOMPARE(Column(grid, 1, 4), QStringList({"b", "d", "a", "c"}));
    // One hexadecimal address turns the column back into text.
    grid.setCellText(4, 0, "00FF");
    grid.sortRowsByColumn(0);
    QCOMPARE(Column(grid, 0, 5), QStringList({"00FF", "10", "100", "9", "9"}));
  }

  void headerClickLeavesTheCurrentCellWhereItWas() {
    TSortGrid grid;
    Shape(grid);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    Fill(grid, {{"0200", "b"}, {"0100", "a"}});
    grid.setCurrentCell(1, 1);
    QSignalSpy current(&grid, &QTableWidget::currentCellChanged);
    ClickHeader(grid, 1);
    QCOMPARE(current.count(), 0);
    QCOMPARE(grid.currentRow(), 1);
    QCOMPARE(grid.currentColumn(), 1);
    QCOMPARE(grid.cellText(0, 1), QString("a"));

    // A click on a cell reports it as the current cell.
    const QRect cell = grid.visualItemRect(grid.item(0, 0));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QCOMPARE(current.count(), 1);
    QCOMPARE(current.at(0).at(0).toInt(), 0);
    QCOMPARE(current.at(0).at(1).toInt(), 0);
  }

  void cellsAreEditedInPlaceAndATypedCellSortsWithWhatWasTyped() {
    TSortGrid grid;
    Shape(grid);
    grid.show();
    grid.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&grid));
    Fill(grid, {{"0100", "START"}, {"0103", "LOOP"}});
    grid.setFocus();
    grid.setCurrentCell(2, 1);
    TypeIntoCell(grid, "Done");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(grid.cellText(2, 1), QString("Done"));  // the view commits after the key

    // Typing into a cell and clicking a header before Enter: the cell keeps
    // the typed text and takes part in the sort.
    grid.setCurrentCell(3, 1);
    TypeIntoCell(grid, "ABC");
    QCOMPARE(grid.cellText(3, 1), QString());  // still in the cell's editor
    QVERIFY(grid.viewport()->isAncestorOf(QApplication::focusWidget()));
    ClickHeader(grid, 1);
    QCOMPARE(Column(grid, 1, 4), QStringList({"ABC", "Done", "LOOP", "START"}));
  }

  void emptyGridsAndBadColumnsAreLeftAlone() {
    TSortGrid empty;
    QSignalSpy sorted(&empty, &TSortGrid::sorted);
    empty.sortRowsByColumn(0);
    empty.setColumnCount(2);
    empty.sortRowsByColumn(1);
    QCOMPARE(sorted.count(), 0);

    TSortGrid blank;  // rows without any cell items
    Shape(blank);
    blank.sortRowsByColumn(1);
    QCOMPARE(blank.cellText(0, 1), QString());
    blank.sortRowsByColumn(2);
    blank.sortRowsByColumn(-1);
    blank.setCellText(150, 0, "outside");  // ignored, nothing created
    QCOMPARE(blank.rowCount(), 150);
  }

  void longLabelsSurviveSorting() {
    TSortGrid grid;
    Shape(grid);
    const QString longLabel = QString(6000, 'z') + "end";
    Fill(grid, {{"0100", longLabel}, {"0200", "a"}});
    grid.sortRowsByColumn(1);
    QCOMPARE(grid.cellText(0, 1), QString("a"));
    QCOMPARE(grid.cellText(1, 1), longLabel);
    QCOMPARE(grid.cellText(1, 0), QString("0100"));
  }
};

QTEST_MAIN(TestSortGrid)
#include "test_sort_grid_qt.moc"
