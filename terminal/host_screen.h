// THostScreen: the emulated terminal's screen (a TCrtConsole's cells) drawn on
// the terminal the runner runs in, with ANSI sequences that every terminal in
// use today knows (xterm, the Linux console, tmux, screen). Each frame sends
// only what changed since the one before: the cells, the text attributes
// (a light background on a dark glyph shows as inverse, a glyph brighter
// than the normal grey as bold) and the cursor.
//
// A host terminal smaller than the screen shows as much as fits, scrolled so
// that the cursor's row is in view, and a one-line note on its last row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TCrtConsole;

class THostScreen {
 public:
  // The bytes that bring the host terminal (columns x rows) from the last
  // frame to crt as it is now; empty when nothing changed.
  std::string Frame(const TCrtConsole& crt, int hostColumns, int hostRows);
  // The next frame clears and draws everything (the host screen was entered
  // anew, or somebody else wrote on it).
  void Invalidate() { valid_ = false; }

  // The note on a host terminal too small for the screen.
  static std::string SmallNote(int hostColumns, int hostRows, int columns, int rows);
  // Row 1.. of crt as plain text for a terminal, each cell shown as the
  // frames show it (printable ASCII as it is, A0h-FFh as Latin-1 in UTF-8,
  // every control code, C1 included, and never-written cells as blanks),
  // blanks at its end dropped. What is left on the terminal at the end of a
  // run: no byte of the program's reaches the terminal as a control.
  static std::string PlainRow(const TCrtConsole& crt, int row);

  // Attribute bits of a shown cell.
  static constexpr uint8_t Bold = 1;
  static constexpr uint8_t Inverse = 2;
  // The attributes a cell of crt is shown with.
  static uint8_t AttributesOf(const TCrtConsole& crt, int column, int row);

 private:
  struct TShown {
    uint32_t Character = ' ';  // as shown: a code point
    uint8_t Attributes = 0;
    bool operator==(const TShown&) const = default;
  };
  void Put(std::string& out, int column, int row, const TShown& cell);

  bool valid_ = false;
  int columns_ = 0, rows_ = 0;  // host size of the last frame
  std::vector<TShown> shown_;   // columns_ x rows_, 0-based
  // Where the host cursor is after the bytes sent (-1: not known), and the
  // attributes in force.
  int atColumn_ = -1, atRow_ = -1;
  uint8_t attributes_ = 0;
  // The cursor as the last frame left it (-1: hidden).
  int cursorColumn_ = -1, cursorRow_ = -1;
};
