#include "terminal/host_screen.h"

#include <algorithm>

#include "terminal/crt_console.h"


namespace {

int Luma(uint32_t rgb) {
  const int r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
  return 3 * r + 6 * g + b;
}

int Brightest(uint32_t rgb) {
  return std::max({int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF)});
}

// The code point a cell's byte is shown as: printable ASCII as it is, the
// upper half as Latin-1, control codes and never-written cells as blanks.
uint32_t ShownCharacter(uint8_t c) {
  if (c >= 0x20 && c < 0x7F) return c;
  if (c >= 0xA0) return c;
  return ' ';
}

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void MoveTo(std::string& out, int column, int row) {
  out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

}  // namespace

uint8_t THostScreen::AttributesOf(const TCrtConsole& crt, int column, int row) {
  const TCrtCell& cell = crt.Cell(column, row);
  const uint32_t glyph = TCrtConsole::VideoModeColor(cell.Foreground, crt.CrtTextVideoMode);
  uint8_t attributes = 0;
  const bool inverse = Luma(cell.Background) > Luma(glyph);
  if (inverse) attributes |= Inverse;
  // The normal glyph colour is light grey (192): anything brighter is bold.
  if (Brightest(inverse ? cell.Background : glyph) > 192) attributes |= Bold;
  return attributes;
}

std::string THostScreen::SmallNote(int hostColumns, int hostRows, int columns, int rows) {
  // Short enough for an 80-column terminal whole.
  std::string note = "pz80-run: terminal " + std::to_string(hostColumns) + "x" + std::to_string(hostRows) +
                     ", screen " + std::to_string(columns) + "x" + std::to_string(rows) + ": part of it is shown";
  if (note.size() > size_t(std::max(0, hostColumns))) note.resize(size_t(std::max(0, hostColumns)));
  return note;
}

std::string THostScreen::PlainRow(const TCrtConsole& crt, int row) {
  std::string text;
  for (int column = 1; column <= crt.ScreenSizeX; ++column)
    AppendUtf8(text, ShownCharacter(crt.Cell(column, row).Character));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void THostScreen::Put(std::string& out, int column, int row, const TShown& cell) {
  TShown& shown = shown_[size_t(row) * size_t(columns_) + size_t(column)];
  if (shown == cell) return;
  if (atColumn_ != column || atRow_ != row) MoveTo(out, column, row);
  if (attributes_ != cell.Attributes) {
    out += "\x1b[0";
    if (cell.Attributes & Bold) out += ";1";
    if (cell.Attributes & Inverse) out += ";7";
    out += "m";
    attributes_ = cell.Attributes;
  }
  AppendUtf8(out, cell.Character);
  shown = cell;
  atRow_ = row;
  // After the last column the terminal's cursor waits to wrap: its place is
  // not to be relied on.
  atColumn_ = column + 1 < columns_ ? column + 1 : -1;
}

std::string THostScreen::Frame(const TCrtConsole& crt, int hostColumns, int hostRows) {
  std::string out;
  hostColumns = std::max(1, hostColumns);
  hostRows = std::max(1, hostRows);
  if (!valid_ || hostColumns != columns_ || hostRows != rows_) {
    columns_ = hostColumns;
    rows_ = hostRows;
    shown_.assign(size_t(columns_) * size_t(rows_), TShown{});
    out += "\x1b[0m\x1b[H\x1b[2J";
    attributes_ = 0;
    atColumn_ = atRow_ = 0;
    cursorColumn_ = cursorRow_ = -2;  // shown again whatever it was
    valid_ = true;
  }
  const int columns = crt.ScreenSizeX;
  const int rows = crt.ScreenSizeY;
  const bool small = columns_ < columns || rows_ < rows;
  // A one-row host terminal has room for the note or the screen: the screen.
  const bool note = small && rows_ > 1;
  const int viewRows = std::min(rows, rows_ - (note ? 1 : 0));
  const int viewColumns = std::min(columns, columns_);
  // Scrolled so that the cursor's row is on view.
  int top = 1;
  if (crt.CursorY > viewRows && crt.CursorY <= rows) top = crt.CursorY - viewRows + 1;
  for (int r = 0; r < viewRows; ++r) {
    for (int c = 0; c < viewColumns; ++c) {
      const int column = c + 1, row = top + r;
      Put(out, c, r, TShown{ShownCharacter(crt.Cell(column, row).Character), AttributesOf(crt, column, row)});
    }
  }
  if (note) {
    const std::string text = SmallNote(columns_, rows_, columns, rows);
    for (int c = 0; c < columns_; ++c)
      Put(out, c, rows_ - 1,
          TShown{c < int(text.size()) ? uint32_t(uint8_t(text[size_t(c)])) : uint32_t(' '), Inverse});
  }
  // The cursor: where the emulated one is, hidden when that is off the view.
  const int cursorColumn = crt.CursorX - 1, cursorRow = crt.CursorY - top;
  const bool visible = cursorColumn >= 0 && cursorColumn < viewColumns && cursorRow >= 0 && cursorRow < viewRows;
  const int wantColumn = visible ? cursorColumn : -1, wantRow = visible ? cursorRow : -1;
  if (!out.empty() || wantColumn != cursorColumn_ || wantRow != cursorRow_) {
    if (visible) {
      if (atColumn_ != wantColumn || atRow_ != wantRow) MoveTo(out, wantColumn, wantRow);
      atColumn_ = wantColumn;
      atRow_ = wantRow;
    }
    const bool wasVisible = cursorColumn_ >= 0;
    if (visible != wasVisible || cursorColumn_ == -2) out += visible ? "\x1b[?25h" : "\x1b[?25l";
    cursorColumn_ = wantColumn;
    cursorRow_ = wantRow;
  }
  return out;
}
