// Text functions shared by the whole program: hexadecimal and decimal
// conversion the way the debugger shows and reads numbers, and the two small
// helpers the code listing is built with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Two upper-case hexadecimal digits.
std::string HexByte(uint8_t value);
// Four upper-case hexadecimal digits.
std::string HexWord(uint16_t value);
// Width 2: HexByte of the low 8 bits; width 4: HexWord of the low 16 bits.
std::string HexStr(uint32_t value, int width);

// Lenient hexadecimal: any character that is not a hexadecimal digit makes the
// whole value 0, as does the empty text. Sums wrap at 32 bits ("FFFFFFFF" is
// -1). Only the last eight characters carry weight in longer texts.
int32_t ParseHex(std::string_view text);

// Leading blanks are skipped; then an optional sign and decimal digits with
// nothing after them, else 0. Values beyond 32 bits give 0.
int32_t ParseDecimal(std::string_view text);

// 1-based position of the first occurrence of c in text, 0 if absent.
int CharPosition(char c, std::string_view text);

// The width is limited to 76; then blanks are appended (appendBlanks) or put
// in front until the text is at least that long.
std::string PadText(std::string_view text, int width, bool appendBlanks);
