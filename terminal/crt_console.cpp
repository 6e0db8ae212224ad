#include "terminal/crt_console.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/platform.h"

namespace {

// The console's own words, shown by its property setters.
const char kColumnsRangeMessage[] = "Value must be in [1..128]";
const char kRowsRangeMessage[] = "Value must be in [1..1024]";
const char kVolumeRangeMessage[] = "Volume must be in range: [0,0..1,0]";

constexpr uint32_t kSilver = CrtRGB(192, 192, 192);
constexpr uint32_t kBlack = 0;

constexpr uint32_t kPalette[16] = {
    CrtRGB(0, 0, 0),       CrtRGB(0, 0, 128),     CrtRGB(0, 128, 0),     CrtRGB(0, 128, 128),
    CrtRGB(128, 0, 0),     CrtRGB(128, 0, 128),   CrtRGB(128, 128, 0),   CrtRGB(192, 192, 192),
    CrtRGB(128, 128, 128), CrtRGB(0, 0, 255),     CrtRGB(0, 255, 0),     CrtRGB(0, 255, 255),
    CrtRGB(255, 0, 0),     CrtRGB(255, 0, 255),   CrtRGB(255, 255, 0),   CrtRGB(255, 255, 255),
};

// What a position outside the store reads as: a cell never written.
const TCrtCell kOutsideCell{};

// Pixel coordinates of a cell far outside the screen would not fit an int;
// the view only needs them to be far off, so they are held at the int range.
int ClampPixel(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(),
                                              std::numeric_limits<int>::max()));
}

}  // namespace

TCrtConsole::TCrtConsole(IPlatform& platform)
    : platform_(platform), cells_(new TCrtCell[static_cast<size_t>(MaxColumns) * MaxRows]()) {
  SetWindow(1, 1, ScreenSizeX, ScreenSizeY);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      *CellAt(column, row) = TCrtCell{' ', kSilver, kBlack};
    }
  }
}

TCrtConsole::~TCrtConsole() {
  if (!SoundFileName.empty()) {
    std::remove(SoundFileName.c_str());
    SoundFileName.clear();
  }
}

TCrtCell* TCrtConsole::CellAt(int64_t column, int64_t row) {
  if (column < 1 || column > MaxColumns || row < 1 || row > MaxRows) return nullptr;
  return &cells_[static_cast<size_t>((row - 1) * MaxColumns + (column - 1))];
}

const TCrtCell& TCrtConsole::Cell(int column, int row) const {
  if (column < 1 || column > MaxColumns || row < 1 || row > MaxRows) return kOutsideCell;
  return cells_[static_cast<size_t>((row - 1) * MaxColumns + (column - 1))];
}

void TCrtConsole::BlankCells(int64_t left, int64_t top, int64_t right, int64_t bottom,
                             bool report) {
  // Only the part inside the store is visited, so a window or cursor placed
  // far outside costs nothing and touches nothing.
  left = std::max<int64_t>(left, 1);
  top = std::max<int64_t>(top, 1);
  right = std::min<int64_t>(right, MaxColumns);
  bottom = std::min<int64_t>(bottom, MaxRows);
  for (int64_t row = top; row <= bottom; ++row) {
    for (int64_t column = left; column <= right; ++column) {
      *CellAt(column, row) = TCrtCell{' ', TextForeground, TextBackground};
      if (report) Changed(static_cast<int32_t>(column), static_cast<int32_t>(row));
    }
  }
}

// ---- console vocabulary ------------------------------------------------------

void TCrtConsole::WriteChar(uint8_t c) {
  switch (c) {
    case 7:
      platform_.Beep();
      return;
    case 8:
      if (CursorX > WindowLeft) {
        --CursorX;
        if (TCrtCell* cell = CellAt(CursorX, CursorY)) {
          cell->Character = ' ';
          Changed(CursorX, CursorY);
        }
      }
      return;
    case 9:
      // Tab stops every 8 columns from the window's left column; the cell the
      // tab starts on is always blanked. The distance to the next stop is at
      // most 8, so this ends even for a cursor right of the window.
      do {
        if (TCrtCell* cell = CellAt(CursorX, CursorY)) {
          cell->Character = ' ';
          Changed(CursorX, CursorY);
        }
        CursorX = CrtWrap(int64_t{CursorX} + 1);
      } while ((int64_t{CursorX} - WindowLeft) % 8 != 0 && CursorX != WindowRight + 1);
      if (CursorX == WindowRight + 1) NewLine();
      return;
    case 10:
      NewLine();
      return;
    case 13:
      CursorX = WindowLeft;
      return;
    default:
      break;
  }
  if (c < 32) return;  // other control codes show nothing

  if (TCrtCell* cell = CellAt(CursorX, CursorY)) {
    *cell = TCrtCell{c, TextForeground, TextBackground};
    Changed(CursorX, CursorY);
  }
  CursorX = CrtWrap(int64_t{CursorX} + 1);
  if (CursorX == WindowRight + 1) NewLine();
}

void TCrtConsole::WriteString(std::string_view s) {
  for (char c : s) WriteChar(static_cast<uint8_t>(c));
}

void TCrtConsole::NewLine() {
  CursorX = WindowLeft;
  if (CursorY != WindowBottom) {
    // Below (or above) the window the cursor just moves on: only the bottom
    // row of the window scrolls.
    CursorY = CrtWrap(int64_t{CursorY} + 1);
    return;
  }

  // Scroll the window's columns up one row. Rows are copied top-down, each
  // into the row above; a source row beyond the store reads as never written.
  const int64_t left = std::max<int64_t>(WindowLeft, 1);
  const int64_t right = std::min<int64_t>(WindowRight, MaxColumns);
  const int64_t firstRow = std::max<int64_t>(int64_t{WindowTop} + 1, 2);
  const int64_t lastRow = std::min<int64_t>(WindowBottom, int64_t{MaxRows} + 1);
  for (int64_t row = firstRow; row <= lastRow; ++row) {
    for (int64_t column = left; column <= right; ++column) {
      const TCrtCell* source = CellAt(column, row);
      *CellAt(column, row - 1) = source ? *source : kOutsideCell;
    }
  }
  BlankCells(WindowLeft, WindowBottom, WindowRight, WindowBottom, false);
  if (View) View->InvalidateAll();
}

void TCrtConsole::ClearScreen() {
  // One repaint of the window's rectangle later rather than a report per cell.
  BlankCells(WindowLeft, WindowTop, WindowRight, WindowBottom, false);
  CursorX = WindowLeft;
  CursorY = WindowTop;
  FontColor = TextForeground;
  if (View) {
    View->InvalidateRect(ClampPixel(int64_t{CellWidth} * (WindowLeft - 1)),
                         ClampPixel(int64_t{LineHeight} * (WindowTop - 1)),
                         ClampPixel(int64_t{CellWidth} * WindowRight),
                         ClampPixel(int64_t{LineHeight} * WindowBottom));
  }
}

void TCrtConsole::ClearToEndOfLine() {
  BlankCells(CursorX, CursorY, WindowRight, CursorY, true);
}

void TCrtConsole::ClearToEndOfScreen() {
  ClearToEndOfLine();
  BlankCells(WindowLeft, int64_t{CursorY} + 1, WindowRight, WindowBottom, true);
}

void TCrtConsole::PlaceCursor(int32_t x, int32_t y) {
  CursorX = CrtWrap(int64_t{x} + WindowLeft - 1);
  CursorY = CrtWrap(int64_t{y} + WindowTop - 1);
}

int32_t TCrtConsole::CursorColumn() const {
  return CrtWrap(int64_t{CursorX} - WindowLeft + 1);
}

int32_t TCrtConsole::CursorRow() const {
  return CrtWrap(int64_t{CursorY} - WindowTop + 1);
}

void TCrtConsole::SetWindow(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
  WindowLeft = x1;
  WindowTop = y1;
  WindowRight = x2;
  WindowBottom = y2;
  CursorX = x1;
  CursorY = y1;
}

uint32_t TCrtConsole::MapColor(int32_t n) const {
  if (n >= 0 && n < 16) return kPalette[n];
  return static_cast<uint32_t>(n);
}

void TCrtConsole::SetTextColor(int32_t n) {
  TextForeground = MapColor(n);
}

uint32_t TCrtConsole::VideoModeColor(uint32_t color, TCrtTextVideoMode mode) {
  if (mode != crtLowVideo && mode != crtHighVideo) return color;
  uint32_t result = color & 0xFF000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    uint32_t component = (color >> shift) & 0xFF;
    if (mode == crtLowVideo) {
      if (component >= 192) component -= 128;
    } else {
      component = component < 128 ? component + 128 : 255;
    }
    result |= component << shift;
  }
  return result;
}

// ---- keys ----------------------------------------------------------------------

void TCrtConsole::KeyPressed(uint8_t c) {
  // Ctrl-C goes to a break handler when one is assigned; without one it is a
  // key like any other (CP/M programs abort on it, the p-System Editor
  // accepts with it).
  if (CheckBreak && c == 3 && OnCheckBreak) {
    OnCheckBreak();
    return;
  }
  if (KeyCount < KeyQueueSize) KeyQueue[KeyCount++] = c;
}

bool TCrtConsole::KeyAvailable() {
  platform_.ProcessAllMessages();
  if (platform_.QuitRequested()) {
    if (Focused && Waiting) HideTextCaret();
    // The user quit: the program ends as a closed window does, with status 0.
    platform_.TerminateProcess(0);
  }
  return KeyCount > 0;
}

uint8_t TCrtConsole::GetKey() {
  if (!KeyAvailable()) {
    Waiting = true;
    if (Focused) ShowTextCaret();
    do {
      platform_.WaitMessage();
    } while (!KeyAvailable());
    if (Focused) HideTextCaret();
    Waiting = false;
  }
  const uint8_t key = KeyQueue[0];
  --KeyCount;
  std::copy(KeyQueue + 1, KeyQueue + 1 + KeyCount, KeyQueue);
  return key;
}

// ---- focus and caret -------------------------------------------------------------

void TCrtConsole::ShowTextCaret() {
  if (!View) return;
  View->ShowCaret(ClampPixel(int64_t{CellWidth} * (int64_t{CursorX} - 1)),
                  ClampPixel(int64_t{LineHeight} * (int64_t{CursorY} - 1) + CaretOffset),
                  CellWidth, 2);
}

void TCrtConsole::HideTextCaret() {
  if (View) View->HideCaret();
}

void TCrtConsole::FocusGained() {
  Focused = true;
  if (Waiting) ShowTextCaret();
}

void TCrtConsole::FocusLost() {
  if (Waiting) HideTextCaret();
  Focused = false;
}

void TCrtConsole::SetFocus() {
  if (View) View->RequestFocus();
}

void TCrtConsole::Execute() {
  if (!OnExecute) return;
  Executing = true;
  SetFocus();
  OnExecute();
}

// ---- properties --------------------------------------------------------------------

void TCrtConsole::SetScreenSizeX(uint16_t v) {
  if (v == ScreenSizeX) return;
  if (v == 0 || v > MaxColumns) {
    platform_.ShowMessage(kColumnsRangeMessage);
    return;
  }
  ScreenSizeX = v;
  Width = v * CellWidth;
  SetWindow(1, 1, ScreenSizeX, ScreenSizeY);
  Resized();
}

void TCrtConsole::SetScreenSizeY(uint16_t v) {
  if (v == ScreenSizeY) return;
  if (v == 0 || v > MaxRows) {
    platform_.ShowMessage(kRowsRangeMessage);
    return;
  }
  ScreenSizeY = v;
  Height = v * LineHeight;
  SetWindow(1, 1, ScreenSizeX, ScreenSizeY);
  Resized();
}

void TCrtConsole::Assign(const TCrtConsole& source) {
  if (&source == this) return;
  OnExecute = source.OnExecute;
  Width = source.Width;
  Height = source.Height;
  Volume = source.Volume;
  SetCrtTextVideoMode(source.CrtTextVideoMode);
  CheckEOF = source.CheckEOF;
  CheckBreak = source.CheckBreak;
  Color = source.Color;
  FontColor = source.FontColor;
  SetScreenSizeX(source.ScreenSizeX);
  SetScreenSizeY(source.ScreenSizeY);
  std::copy(source.cells_.get(), source.cells_.get() + static_cast<size_t>(MaxColumns) * MaxRows,
            cells_.get());
  // The size may have come from the source's Width and Height alone.
  Resized();
}

void TCrtConsole::Resized() {
  if (View) {
    View->SizeChanged();
    View->InvalidateAll();
  }
}

void TCrtConsole::SetVolume(double v) {
  // Written so that NaN is refused too.
  if (!(v >= 0.0 && v <= 1.0)) {
    platform_.ShowMessage(kVolumeRangeMessage);
    return;
  }
  Volume = v;
}

void TCrtConsole::SetCrtTextVideoMode(TCrtTextVideoMode mode) {
  if (mode == CrtTextVideoMode) return;
  CrtTextVideoMode = mode;
  if (View) View->InvalidateAll();
}

// ---- window side -------------------------------------------------------------------

void TCrtConsole::HandleCreated(int cellWidth, int lineHeight, int caretOffset) {
  TextForeground = FontColor;
  TextBackground = Color;
  ClearScreen();
  CellWidth = cellWidth;
  LineHeight = lineHeight;
  CaretOffset = caretOffset;
  Width = ScreenSizeX * CellWidth;
  Height = ScreenSizeY * LineHeight;
  Resized();
}

// ---- text out ----------------------------------------------------------------------

std::string TCrtConsole::ClipboardText() const {
  // A cell never written holds code 0; it is handed over as a blank, since a
  // NUL inside clipboard text cuts off everything after it.
  const int lastRow = std::min<int>(WindowBottom, MaxRows);
  const int lastColumn = std::min<int>(WindowRight, MaxColumns);
  std::string text;
  for (int row = 1; row <= lastRow; ++row) {
    for (int column = 1; column <= lastColumn; ++column) {
      const uint8_t c = Cell(column, row).Character;
      text.push_back(c == 0 ? ' ' : static_cast<char>(c));
    }
    text += "\r\n";
  }
  return text;
}

void TCrtConsole::CopyToClipboard() {
  platform_.SetClipboardText(ClipboardText());
}

std::string TCrtConsole::RowText(int row) const {
  std::string text;
  text.reserve(ScreenSizeX);
  for (int column = 1; column <= ScreenSizeX; ++column) {
    text.push_back(static_cast<char>(Cell(column, row).Character));
  }
  return text;
}
