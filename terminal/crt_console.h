// TCrtConsole: a grid of character cells shown like a text-mode display, with
// a cursor, a text window inside the grid, text colours and a queue of typed
// keys. This is the console's logic, with no window system: a view (the Qt
// widget, or nothing at all in the terminal runner) is told which cells
// changed and paints them.
//
// Positions are 1-based (column, row). The cell store is always 128 x 1024;
// ScreenSizeX x ScreenSizeY of it is shown. Writes and clears work inside the
// text window. Positions outside the store are never touched.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class IPlatform;

// Colours are 32-bit values with red in the low byte, then green, then blue.
constexpr uint32_t CrtRGB(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16);
}

// Cursor positions are never checked, so cursor arithmetic (PlaceCursor, the
// relative motions of the terminal emulations, line feeds below the window)
// wraps at 32 bits like the registers it models instead of overflowing.
constexpr int32_t CrtWrap(int64_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

struct TCrtCell {
  uint8_t Character = 0;
  uint32_t Foreground = 0;
  uint32_t Background = 0;
};

enum TCrtTextVideoMode : uint8_t { crtNormVideo = 0, crtLowVideo = 1, crtHighVideo = 2 };

// What the console tells the window that shows it. Coordinates are absolute
// cells (1-based) unless said otherwise.
class TCrtConsoleView {
 public:
  virtual ~TCrtConsoleView() = default;
  // One cell changed and is to be drawn at once.
  virtual void CellChanged(int column, int row) = 0;
  // A pixel rectangle (left, top, right, bottom; right/bottom exclusive) is to
  // be repainted later.
  virtual void InvalidateRect(int left, int top, int right, int bottom) = 0;
  virtual void InvalidateAll() = 0;
  // Width or Height changed.
  virtual void SizeChanged() = 0;
  virtual void ShowCaret(int x, int y, int width, int height) = 0;
  virtual void HideCaret() = 0;
  // The program wants this console to have the keyboard focus.
  virtual void RequestFocus() = 0;
};

class TCrtConsole {
 public:
  static constexpr int MaxColumns = 128;
  static constexpr int MaxRows = 1024;
  static constexpr int KeyQueueSize = 128;

  explicit TCrtConsole(IPlatform& platform);
  ~TCrtConsole();
  TCrtConsole(const TCrtConsole&) = delete;
  TCrtConsole& operator=(const TCrtConsole&) = delete;

  // ---- console vocabulary (x, y window-relative unless said otherwise) ----
  void WriteChar(uint8_t c);
  void WriteString(std::string_view s);
  void ClearScreen();
  void ClearToEndOfLine();
  void ClearToEndOfScreen();
  void PlaceCursor(int32_t x, int32_t y);
  int32_t CursorColumn() const;
  int32_t CursorRow() const;
  void SetWindow(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);  // absolute
  void SetTextColor(int32_t n);
  uint32_t MapColor(int32_t n) const;
  bool KeyAvailable();
  // Whether a key is queued, without letting messages run first as
  // KeyAvailable does.
  bool KeyQueued() const { return KeyCount > 0; }
  uint8_t GetKey();
  void CopyToClipboard();
  // The text CopyToClipboard hands over: rows 1..window bottom, columns
  // 1..window right (as far as the store reaches), each line ended by CR LF,
  // trailing blanks kept, never-written cells (code 0) as blanks.
  std::string ClipboardText() const;

  // ---- properties with checking setters ----
  void SetScreenSizeX(uint16_t v);  // 1..128, else "Value must be in [1..128]"
  void SetScreenSizeY(uint16_t v);  // 1..1024, else "Value must be in [1..1024]"
  void SetVolume(double v);         // 0.0..1.0, else "Volume must be in range: [0,0..1,0]"
  void SetCrtTextVideoMode(TCrtTextVideoMode mode);
  // The same two properties under their other names.
  void SetColumns(uint16_t v) { SetScreenSizeX(v); }
  void SetRows(uint16_t v) { SetScreenSizeY(v); }

  // Takes over another console's settings (OnExecute, Width, Height, Volume,
  // video mode, CheckEOF, CheckBreak, Color, font colour, screen size) and
  // then its whole cell store. This console keeps its own cursor, window,
  // text colours, key queue and OnCheckBreak; a screen size that changes
  // resets the window and cursor as its setter always does.
  void Assign(const TCrtConsole& source);

  // ---- window side ----
  // The window was created and the font measured: text colours from the font
  // colour and Color, window cleared, Width/Height from the screen size.
  void HandleCreated(int cellWidth, int lineHeight, int caretOffset);
  // A character typed while the console has the focus: queued (128 keys at
  // most), except Ctrl-C while CheckBreak is on and OnCheckBreak is assigned,
  // which calls the handler instead.
  void KeyPressed(uint8_t c);
  void FocusGained();
  void FocusLost();
  // Caret under the cursor cell at the font's baseline, one cell wide and 2
  // pixels high; shown only while GetKey waits and the console has the focus.
  void ShowTextCaret();
  void HideTextCaret();
  // Asks the view for the keyboard focus (no-op without a view).
  void SetFocus();
  // The glyph colour drawn for a stored foreground under the video mode.
  static uint32_t VideoModeColor(uint32_t color, TCrtTextVideoMode mode);

  // Cell at absolute (column, row); positions outside the store give a blank
  // default cell.
  const TCrtCell& Cell(int column, int row) const;
  // The text of an absolute row's columns 1..ScreenSizeX (code 0 as given).
  std::string RowText(int row) const;

  // ---- state (plain fields, read by the view and by tests) ----
  int32_t CellWidth = 8;
  int32_t LineHeight = 16;
  int32_t CaretOffset = 12;
  int32_t CursorX = 1;  // absolute cursor column
  int32_t CursorY = 1;  // absolute cursor row
  int32_t KeyCount = 0;
  uint8_t KeyQueue[KeyQueueSize] = {};
  bool Focused = false;
  bool Waiting = false;
  uint16_t ScreenSizeX = 80;
  uint16_t ScreenSizeY = 25;
  int32_t WindowLeft = 1, WindowTop = 1, WindowRight = 80, WindowBottom = 25;
  uint32_t TextForeground = CrtRGB(192, 192, 192);
  uint32_t TextBackground = 0;
  double Volume = 1.0;
  TCrtTextVideoMode CrtTextVideoMode = crtNormVideo;
  bool CheckEOF = false;
  bool CheckBreak = true;
  bool Executing = false;
  uint32_t Color = 0;                           // background of the control
  uint32_t FontColor = CrtRGB(192, 192, 192);   // glyph colour of the font
  int32_t Width = 640, Height = 375;            // pixel size
  std::function<void()> OnCheckBreak;
  std::function<void()> OnExecute;
  TCrtConsoleView* View = nullptr;
  // A temporary sound file; nothing in the program plays sound, but a file
  // named here is removed with the console.
  std::string SoundFileName;

  void Execute();

 private:
  // Carriage to the window's left column, then down one row or, on the
  // window's bottom row, scroll the window up.
  void NewLine();
  // The stored cell, or null for a position outside the store.
  TCrtCell* CellAt(int64_t column, int64_t row);
  // Blanks every cell of absolute columns left..right, rows top..bottom that
  // lies inside the store, with the text colours; reports each one to the
  // view unless the caller invalidates the area as a whole.
  void BlankCells(int64_t left, int64_t top, int64_t right, int64_t bottom, bool report);
  // Width or Height changed: the view resizes and repaints everything.
  void Resized();
  void Changed(int32_t column, int32_t row) {
    if (View) View->CellChanged(column, row);
  }

  IPlatform& platform_;
  std::unique_ptr<TCrtCell[]> cells_;  // MaxColumns * MaxRows, allocated once
};
