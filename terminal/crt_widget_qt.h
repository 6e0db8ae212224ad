// TCrtConsoleWidget: the window side of a TCrtConsole. It paints the console's
// cells, shows its caret, and hands typed keys, focus changes and clicks to
// the console's logic. The console tells it what changed through
// TCrtConsoleView.
#pragma once

#include <QFont>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <cstdint>

#include "terminal/crt_console.h"
#include "platform/cursor_keys.h"

// How bytes 128..255 are drawn: the OEM stand-in shows code page 437 (box
// drawing, accented letters), the ANSI stand-in shows Latin-1.
enum class TCrtCharset { Oem, Ansi };

// The cell a font needs: its widest character, and a row from the highest ink
// above the baseline to the lowest below it (Ascent: baseline from the top).
struct TCrtCellMetrics {
  int Width = 0;
  int Height = 0;
  int Ascent = 0;
};

class TCrtConsoleWidget : public QWidget, public TCrtConsoleView {
  Q_OBJECT

 public:
  TCrtConsoleWidget(TCrtConsole& console, QWidget* parent = nullptr);
  ~TCrtConsoleWidget() override;

  // Takes the font, measures it (cellWidth / lineHeight of 0 mean "from the
  // font": its widest character and its line spacing) and tells the console,
  // which clears itself and sizes the widget. Called once the console's
  // screen size and colours are set, as the window's creation would.
  void CreateHandle(const QFont& font, TCrtCharset charset, int cellWidth = 0, int lineHeight = 0);

  // Another font for the same grid (a window that grows draws the terminal
  // larger): the cells are measured again, the cells' contents, cursor and
  // window stay.
  void ChangeFont(const QFont& font);

  // The cell the font needs on the device (the screen when null).
  static TCrtCellMetrics MeasureCell(const QFont& font, const QPaintDevice* device = nullptr);

  // Takes over another pane: its font (with the cell size measured from it)
  // and character set, the framework settings (enabled, shown, focus policy,
  // layout direction, context menu, caption), the console's settings and
  // cells (TCrtConsole::Assign), then its parent and position. Nothing is
  // repainted until all of it has arrived.
  void Assign(const TCrtConsoleWidget& source);

  TCrtConsole& Console() { return console_; }
  TCrtCharset Charset() const { return charset_; }
  bool CaretShown() const { return caretShown_; }
  // What the cursor keys, Home, End, Delete, PgUp and PgDn type while the
  // console reads keys; with None (and outside key reading) the arrows step
  // the focus as Tab does.
  TCursorKeys CursorKeys = TCursorKeys::WordStar;
  QRect CaretRect() const { return caretRect_; }

  // The character a cell byte is drawn as (code 0 and the Latin-1 control
  // range draw as a blank).
  static QChar Glyph(uint8_t code, TCrtCharset charset);
  // The byte a key press puts into the key queue, or -1 when the key gives no
  // character (cursor keys, function keys, modifiers).
  static int KeyCode(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text);

  // TCrtConsoleView
  void CellChanged(int column, int row) override;
  void InvalidateRect(int left, int top, int right, int bottom) override;
  void InvalidateAll() override;
  void SizeChanged() override;
  void ShowCaret(int x, int y, int width, int height) override;
  void HideCaret() override;
  void RequestFocus() override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // Keys are the console's while it is looking for them itself (waiting in
  // GetKey or checking for a key); otherwise Tab and the cursor keys move the
  // focus like in any other control of the window.
  bool ConsoleReadsKeys() const;
  // The colour a cell's background is painted in.
  uint32_t ShownBackground(int column, int row) const;

  TCrtConsole& console_;
  TCrtCharset charset_ = TCrtCharset::Oem;
  int ascent_ = 0;
  QRect caretRect_;
  bool caretShown_ = false;
  bool caretBlinkOn_ = true;
  QTimer caretBlink_;
};
