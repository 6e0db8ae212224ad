// TCodeViewWidget: the debugger dock's disassembly, drawn line by line with
// its marks, and the clicks, wheel and keys it takes.
#pragma once

#include <QWidget>
#include <cstdint>
#include <vector>

#include "debug/code_view.h"

// The disassembly: one instruction a row, a margin for the marks. A click in
// the margin toggles a breakpoint, a click on the text puts the cursor on the
// line, a double-click runs to it; the wheel scrolls. With the focus, the
// arrow and page keys move the cursor (Ctrl with them scrolls), Enter asks
// to follow the jump or call on the cursor's line and Backspace to go back.
class TCodeViewWidget : public QWidget {
  Q_OBJECT

 public:
  explicit TCodeViewWidget(QWidget* parent = nullptr);

  static constexpr int MarginWidth = 18;
  std::vector<TCodeLine> Lines;
  int CursorAddress = -1;  // the line "Run to cursor" goes to, -1 none
  // A profile has counted: each line shows its T-states as heat in a
  // column of its own, and the margin whether it ran. Hottest: the most
  // T-states of any address.
  bool Counted = false;
  uint64_t Hottest = 0;
  static constexpr int HeatWidth = 44;

  int LineHeight() const;
  // Rows the widget has room for.
  int RowCapacity() const;
  // The row of address among Lines, -1 when it is not shown.
  int RowOf(uint16_t address) const;
  // Where a row is drawn (tests click there).
  QRect RowRect(int row) const;
  QRect MarginRect(int row) const;

 signals:
  void marginClicked(uint16_t address);
  void lineClicked(uint16_t address);
  void lineDoubleClicked(uint16_t address);
  void scrollRequested(int lines);
  void cursorMoveRequested(int rows);
  void followRequested();
  void backRequested();
  void resized();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int RowAt(int y) const;
};
