#include "listing/listing.h"

#include <string_view>
#include <utility>

#include "listing/mnemonics.h"
#include "terminal/crt_console.h"
#include "text/text.h"

namespace {

constexpr int BytesColumnWidth = 24;
constexpr int LineWidth = 48;
constexpr int32_t BreakpointColor = 255;  // pure red
constexpr int32_t NormalColor = 0;        // black
constexpr std::string_view BreakpointMark = "**";
constexpr std::string_view NoMark = "  ";
constexpr int LineColumn = 3;  // the mark takes columns 1 and 2
constexpr int FirstListingRow = 2;

// Puts replacement where the first marker letter (n or i) of the row stands.
// Every row with an operand code carries its marker, which the table checks
// when it is compiled; a row without one is left as it is.
void FillMarker(std::string& text, char marker, const std::string& replacement) {
  const int p = CharPosition(marker, text);
  if (p > 0) text.replace(static_cast<std::size_t>(p - 1), 1, replacement);
}

// Decoding state of one line: a walks the instruction's bytes, wrapping at
// FFFFh like the processor's own fetches.
struct TDecoder {
  const std::array<uint8_t, 65536>& Memory;
  uint16_t a;
  std::string Bytes;
  std::string Text;

  // The next byte of the instruction, noted in the bytes column.
  uint8_t Take(bool blankAfter = true) {
    ++a;
    const uint8_t value = Memory[a];
    Bytes += HexByte(value);
    if (blankAfter) Bytes += ' ';
    return value;
  }

  void Use(const MnemonicEntry& entry) { Text = std::string(MnemonicText(entry)); }

  // Codes 1 and 2: n becomes "$" and the byte; a second byte is the high
  // one and goes in front of it, so the value reads high byte first.
  void ImmediateOperand(char code) {
    const int p = CharPosition('n', Text);
    FillMarker(Text, 'n', "$" + HexByte(Take()));
    if (code == '2') {
      const std::string high = HexByte(Take(false));
      if (p > 0) Text.insert(static_cast<std::size_t>(p), high);
    }
  }

  // Code 3: n becomes the target of the jump and whatever followed it is
  // dropped.
  void RelativeOperand() {
    const auto d = static_cast<int8_t>(Take());
    const auto target = static_cast<uint16_t>(a + 1 + d);
    const int p = CharPosition('n', Text);
    if (p > 0) Text.erase(static_cast<std::size_t>(p - 1));
    Text += "$" + HexWord(target);
  }

  // DD CB d op / FD CB d op: the displacement comes before the opcode that
  // selects the row, and is listed only when the row has a place for it.
  void IndexBitOperand(uint8_t prefix) {
    a = static_cast<uint16_t>(a + 2);
    const uint8_t op = Memory[a];
    const uint8_t d = Memory[static_cast<uint16_t>(a - 1)];
    const MnemonicEntry& entry = LookupMnemonic(prefix == 0xDD ? PageDDCB : PageFDCB, op);
    Use(entry);
    if (MnemonicCode(entry) == '1') {
      Bytes += HexByte(d) + " ";
      FillMarker(Text, 'n', "$" + HexByte(d));
    }
    Bytes += HexByte(op) + " ";
  }

  // The byte after a prefix selects the row of the prefix's page.
  void Prefixed(uint8_t prefix) {
    const uint8_t op = Take();
    TMnemonicPage page = PageMain;
    switch (prefix) {
      case 0xCB: page = PageCB; break;
      case 0xDD: page = PageDD; break;
      case 0xED: page = PageED; break;
      case 0xFD: page = PageFD; break;
      default: return;  // no other byte is a prefix on the main page
    }
    const MnemonicEntry& entry = LookupMnemonic(page, op);
    Use(entry);
    switch (const char code = MnemonicCode(entry)) {
      case '1':
      case '2':
        ImmediateOperand(code);
        break;
      case '4':
        FillMarker(Text, 'i', "$" + HexByte(Take()));
        ImmediateOperand('1');
        break;
      case '9':
        IndexBitOperand(prefix);
        break;
      default:
        break;
    }
  }
};

// The pane is a console: a control character in a label (a label file can
// hold any byte) would beep, move the cursor or scroll the pane instead of
// showing. The listing draws each as "?" so the line stays where it belongs.
std::string Printable(std::string line) {
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return line;
}

// A label in place of an operand lengthens the line by the blanks that pad
// the label. A character in the pane's last column wraps at once, so those
// blanks would push the cursor onto the next row and leave an empty row
// after the line. They are dropped down to the last column; text that really
// runs that far is drawn whole and wraps.
std::string WithinWidth(std::string line, const TCrtConsole& pane) {
  const int room = pane.WindowRight - pane.WindowLeft + 1 - LineColumn;
  std::size_t end = line.size();
  while (room >= 0 && end > static_cast<std::size_t>(room) && line[end - 1] == ' ') --end;
  line.resize(end);
  return line;
}

}  // namespace

TListingText ListingText(const std::array<uint8_t, 65536>& memory, uint16_t address, const TLabelList& labels) {
  TDecoder decoder{memory, address, "$" + HexWord(address) + " :   ", {}};
  const uint8_t op = memory[address];
  decoder.Bytes += HexByte(op) + " ";
  const MnemonicEntry& entry = LookupMnemonic(PageMain, op);
  decoder.Use(entry);
  switch (const char code = MnemonicCode(entry)) {
    case '1':
    case '2':
      decoder.ImmediateOperand(code);
      break;
    case '3':
      decoder.RelativeOperand();
      break;
    case '9':
      decoder.Prefixed(op);
      break;
    default:
      break;
  }

  TListingText result;
  result.Next = static_cast<uint16_t>(decoder.a + 1);
  result.Line = PadText(PadText(decoder.Bytes, BytesColumnWidth, true) + decoder.Text, LineWidth, true);
  labels.ApplyLabels(result.Line);
  result.Bytes = std::move(decoder.Bytes);
  result.Text = std::move(decoder.Text);
  return result;
}

void ListingLine(const std::array<uint8_t, 65536>& memory, uint16_t& listAddress, const TListingMarked& marked,
                 const TLabelList& labels, TCrtConsole& pane) {
  const TListingText listed = ListingText(memory, listAddress, labels);
  const bool isMarked = marked && marked(listAddress);
  pane.SetTextColor(isMarked ? BreakpointColor : NormalColor);
  pane.PlaceCursor(1, pane.CursorRow());
  pane.WriteString(isMarked ? BreakpointMark : NoMark);
  pane.PlaceCursor(LineColumn, pane.CursorRow());
  pane.WriteString(WithinWidth(Printable(listed.Line), pane));
  pane.PlaceCursor(LineColumn, pane.CursorRow() + 1);
  listAddress = listed.Next;
}

void ListTwentyLines(const std::array<uint8_t, 65536>& memory, uint16_t& listAddress, uint16_t from,
                     const TListingMarked& marked, const TLabelList& labels, TCrtConsole& pane, bool clearFirst,
                     int lineCount) {
  if (clearFirst) pane.ClearScreen();
  pane.PlaceCursor(LineColumn, FirstListingRow);
  listAddress = from;
  for (int k = 0; k < lineCount; ++k) ListingLine(memory, listAddress, marked, labels, pane);
}
