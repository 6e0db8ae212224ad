// The main window's left panel: the register, code and stack panes and the
// terminal laid out as the window is sized, and the pages grown with it.

#include "ui/main_window_qt.h"

#include <QCheckBox>
#include <QEvent>
#include <QPlainTextEdit>
#include <QToolButton>

#include "listing/listing.h"
#include "terminal/crt_widget_qt.h"
#include "ui/main_window_form_qt.h"
#include "ui/mem_page_qt.h"
#include "host/registers.h"

using namespace main_window_form;

namespace {

namespace text {
constexpr char CodeGroupTitle[] = "Z80 code: from PC for next ";
constexpr char CodeGroupTitle2[] = " instructions";
}  // namespace text

// Space kept below the terminal.
constexpr int TerminalBottomMargin = 8;
// The panes' margins right of and below them in their groups, and the gap
// between the groups and the terminal.
constexpr int PaneRightMargin = 8;
constexpr int PaneBottomMargin = 8;
constexpr int TerminalGap = 7;

// A taller or wider window draws the terminal's grid in a larger font, up to
// this one.
constexpr int MaxTerminalFontPixels = 48;

// The terminal's font in a window smaller than its own size: as small as
// this, the terminal shrinks rather than the window grows past the screen.
constexpr int LeastTerminalFontPixels = 10;

}  // namespace

// The three debugger groups side by side, each as tall as the tallest pane
// needs, their panes whole inside them; the terminal below them; the drive
// indicators at the right edge. The left panel is at least as large as that
// with the panes' default rows and the terminal in its own font.
//
// A larger panel shows more: the terminal keeps its grid and takes the
// largest font that fits its width and half the extra height, centred below
// the groups; the code and stack panes take the rest of the height in more
// rows, and the code pane the extra width in more columns. The page control
// on the right grows by the same height.
void TForm1::LayOutLeftPanel() {
  if (layingOut_) return;
  layingOut_ = true;
  TCrtConsole& code = Machine.AssemblerCRT;
  TCrtConsole& stack = Machine.StackCRT;

  const TCrtCellMetrics ownCell = TCrtConsoleWidget::MeasureCell(MonoFont(TerminalFontPixels), CRT);
  const int ownTerminalWidth = Machine.CRT.ScreenSizeX * ownCell.Width;
  const int ownTerminalHeight = Machine.CRT.ScreenSizeY * ownCell.Height;
  const TCrtCellMetrics leastCell = TCrtConsoleWidget::MeasureCell(MonoFont(LeastTerminalFontPixels), CRT);
  const int leastTerminalHeight = Machine.CRT.ScreenSizeY * leastCell.Height;
  const int fewestPaneHeight = std::max({RegisterCRT->height(), (ListingLineCount + 1) * code.LineHeight,
                                         (StackByteCount + 2) * stack.LineHeight});
  const int fewestGroupHeight = PaneTop + fewestPaneHeight + PaneBottomMargin;
  const int groupsWidth = 3 * (PaneLeft + PaneRightMargin) + RegisterCRT->width() + CodeColumns * code.CellWidth +
                          StackCRT->width();
  const int minWidth = std::max({LeftPanelWidth, PanelMargin + groupsWidth + IndicatorsFromRight + PanelMargin,
                                 PanelMargin + ownTerminalWidth + PanelMargin});
  // The panel's own height, with the terminal in its own font, and the
  // least, with the terminal in the least font: a smaller screen gets a
  // smaller terminal rather than a window it cannot show whole.
  const int ownHeight =
      std::max(PanelsHeight, fewestGroupHeight + TerminalGap + ownTerminalHeight + TerminalBottomMargin);
  const int minHeight =
      std::max(PanelsHeight, fewestGroupHeight + TerminalGap + leastTerminalHeight + TerminalBottomMargin);
  LeftPanel->setMinimumSize(minWidth, minHeight);
  ownPanelHeight_ = ownHeight;
  const int extraWidth = std::max(0, LeftPanel->width() - minWidth);
  const int extraHeight = std::max(0, LeftPanel->height() - ownHeight);
  const int terminalRoom = LeftPanel->height() - fewestGroupHeight - TerminalGap - TerminalBottomMargin;

  // The terminal's font: the largest that fits the room below the groups,
  // and above its own size no more than the extra width and half the extra
  // height.
  int pixels = LeastTerminalFontPixels;
  for (int next = pixels + 1; next <= MaxTerminalFontPixels; ++next) {
    const TCrtCellMetrics cell = TCrtConsoleWidget::MeasureCell(MonoFont(next), CRT);
    const int height = Machine.CRT.ScreenSizeY * cell.Height;
    if (Machine.CRT.ScreenSizeX * cell.Width > ownTerminalWidth + extraWidth ||
        height > ownTerminalHeight + extraHeight / 2 || height > terminalRoom)
      break;
    pixels = next;
  }
  if (pixels != terminalFontPixels_) {
    terminalFontPixels_ = pixels;
    CRT->ChangeFont(MonoFont(pixels));
  }

  // The debugger panes' rows and columns.
  const int groupHeight =
      std::max(fewestGroupHeight, LeftPanel->height() - TerminalGap - CRT->height() - TerminalBottomMargin);
  const int paneHeight = groupHeight - PaneTop - PaneBottomMargin;
  const int listingLines = std::max(ListingLineCount, paneHeight / code.LineHeight - 1);
  const int stackBytes = std::max(StackByteCount, paneHeight / stack.LineHeight - 2);
  const int codeColumns = std::min<int>(TCrtConsole::MaxColumns, CodeColumns + extraWidth / code.CellWidth);
  const bool panesChanged = listingLines != Machine.ListingLines || stackBytes != Machine.StackBytes ||
                            codeColumns != code.ScreenSizeX;
  Machine.ListingLines = listingLines;
  Machine.StackBytes = stackBytes;
  code.SetScreenSizeX(static_cast<uint16_t>(codeColumns));
  code.SetScreenSizeY(static_cast<uint16_t>(listingLines + 1));
  stack.SetScreenSizeY(static_cast<uint16_t>(stackBytes + 2));
  CodeGroup->setTitle(QString::fromLatin1(text::CodeGroupTitle) + QString::number(listingLines) +
                      QString::fromLatin1(text::CodeGroupTitle2));

  int x = PanelMargin;
  for (auto [group, pane] : {std::pair{RegisterGroup, RegisterCRT}, std::pair{CodeGroup, AssemblerCRT},
                             std::pair{StackGroup, StackCRT}}) {
    group->setGeometry(x, 0, PaneLeft + pane->width() + PaneRightMargin, groupHeight);
    x += group->width();
  }
  CRT->move(PanelMargin + (ownTerminalWidth + extraWidth - CRT->width()) / 2, groupHeight + TerminalGap);
  for (QToolButton* indicator : DriveIndicators)
    indicator->move(LeftPanel->width() - IndicatorsFromRight, indicator->y());
  PageControl1->setMaximumHeight(PageControlHeight + extraHeight);
  // Moved and resized at once, a pane may be shown partly from pixels copied
  // from its old place: each paints itself whole.
  for (QWidget* pane : {static_cast<QWidget*>(RegisterCRT), static_cast<QWidget*>(AssemblerCRT),
                        static_cast<QWidget*>(StackCRT), static_cast<QWidget*>(CRT)})
    pane->update();

  // What the panes showed, again with as many rows as they now have, on
  // panes cleared whole (the stack's ">>" moves; rows coming into view may
  // hold what the console was made with).
  if (panesChanged) {
    const bool listed = PaneShowsText(code, 2), stacked = PaneShowsText(stack, 2);
    code.ClearScreen();
    stack.ClearScreen();
    if (listed)
      ListTwentyLines(Machine.Z80Memory, Machine.ListAddress, Machine.ListingStart, Machine.Breakpoints.Marked(),
                      Machine.Labels, code, /*clearFirst=*/false, Machine.ListingLines);
    if (stacked) ShowStack(Machine.State, Machine.Z80Memory, stack, Machine.StackBytes);
  }
  layingOut_ = false;
}

bool TForm1::PaneShowsText(const TCrtConsole& pane, int row) {
  for (int column = 1; column <= pane.ScreenSizeX; ++column)
    if (pane.Cell(column, row).Character > ' ') return true;
  return false;
}

void TForm1::GrowPages() {
  // A page control below its own height has the pages as they are, scrolled.
  const int extra = std::max(0, PageControl1->height() - PageControlHeight);
  MemPage->SetExtraHeight(extra);
  TraceMemo->resize(TraceMemo->width(), TraceMemoHeight + extra);
  Memo3->resize(Memo3->width(), DebugMemoHeight + extra);
  ShowDebugOut->move(ShowDebugOut->x(), DebugMemoHeight + DebugCheckBoxGap + extra);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    if (watched == LeftPanel) LayOutLeftPanel();
    else if (watched == PageControl1) GrowPages();
  }
  return QMainWindow::eventFilter(watched, event);
}
