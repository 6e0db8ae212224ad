// Text functions shared by the whole program: hexadecimal and decimal
// conversion the way the debugger shows and reads numbers, and the two small
// helpers the code listing is built with.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Two upper-case hexadecimal digits.
std::string HexByte(uint8_t value);
// Four upper-case hexadecimal digits.
std::string HexWord(uint16_t value);
// Width 2: HexByte of the low 8 bits; width 4: HexWord of the low 16 bits.
std::string HexStr(uint32_t value, int width);

// Lenient hexadecimal, for text the program reads (label files, grid cells):
// any character that is not a hexadecimal digit makes the
// whole value 0, as does the empty text. Sums wrap at 32 bits ("FFFFFFFF" is
// -1). Only the last eight characters carry weight in longer texts.
int32_t ParseHex(std::string_view text);
// The value of one hexadecimal digit (either case), or -1.
int HexDigitValue(char c);

// ---- numbers the user types -------------------------------------------------------
//
// Every address and value the user types is read the same way, in the
// window's fields, the debugger's fields and expressions, and the runner's
// options and monitor: hexadecimal, written as the program writes it or as an
// assembler does: "0100", "$0100", "0x0100" or "0100h" (either case, blanks
// around it ignored); decimal only with "#" in front ("#256" is 100h).
// Anything else, or a value above the field's maximum, is refused, and the
// field changes nothing.

// One number at pos of text, in the forms above. A number that starts with a
// digit runs over every hexadecimal digit after it, then an optional "h".
struct TNumberScan {
  size_t Length = 0;      // characters read; 0 when no number starts at pos
  uint64_t Value = 0;     // exact up to 32 bits
  bool TooLarge = false;  // more than 32 bits
  bool NoDigits = false;  // "$", "0x" or "#" with no digit after it (Length covers the marker)
  bool Ok() const { return Length != 0 && !TooLarge && !NoDigits; }
};
TNumberScan ScanNumber(std::string_view text, size_t pos);

// Finds a name the user typed where a number goes (a label, a symbol);
// nothing when there is no such name.
using TFieldNameLookup = std::function<std::optional<uint32_t>(std::string_view name)>;

enum class THexFieldError : uint8_t {
  None,
  Empty,       // nothing typed
  NotHex,      // not a hexadecimal number, nor a name the lookup knows
  OutOfRange,  // above the field's maximum
};

struct THexField {
  uint32_t Value = 0;
  THexFieldError Error = THexFieldError::None;
  bool Ok() const { return Error == THexFieldError::None; }
};

// Whether a typed text is spelt as a name: a letter (or _ . @) first. Such a
// text may also be hexadecimal digits ("add", "DEh").
bool SpeltAsName(std::string_view text);

// Reads a field. A text spelt as a name that lookup knows is that name's
// value, even where it is also hexadecimal digits ("add", "face"): the name
// wins, and the number is written with its mark ($ADD, 0xADD, 0ADDh). Else
// a text that is a number (see ScanNumber) or only hexadecimal digits is
// that number; any other text is handed to lookup, when there is one.
THexField ParseHexField(std::string_view text, uint32_t maxValue, const TFieldNameLookup& lookup = {});

// What to tell the user about a refused field: the field's name, the text as
// typed and what is wrong with it. Empty when the field was read.
std::string HexFieldMessage(std::string_view fieldName, std::string_view text, const THexField& field,
                            uint32_t maxValue);

// ParseHexField, and the message for a refusal. Returns the value or nothing.
std::optional<uint32_t> ReadHexField(std::string_view fieldName, std::string_view text, uint32_t maxValue,
                                     std::string& message, const TFieldNameLookup& lookup = {});

// Leading blanks are skipped; then an optional sign and decimal digits with
// nothing after them, else 0. Values beyond 32 bits give 0.
int32_t ParseDecimal(std::string_view text);

// 1-based position of the first occurrence of c in text, 0 if absent.
int CharPosition(char c, std::string_view text);

// The width is limited to 76; then blanks are appended (appendBlanks) or put
// in front until the text is at least that long.
std::string PadText(std::string_view text, int width, bool appendBlanks);

// The lines of a text file's contents, split at CR LF, LF or CR; a last line
// without an end is kept, an empty last line is not.
std::vector<std::string> SplitLines(const std::string& text);
