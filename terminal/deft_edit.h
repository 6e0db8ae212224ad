// The filtered edit field's rules, apart from any window: which typed
// characters a mode lets through, capitalising at the start of a word, the
// currency formatting applied when the field is left, and the joining of
// lines when the field stops being multi-line.
//
// Characters are Unicode code points. The field also knows the Turkish
// letters of the Windows-1254 code page; the rules name them by their bytes
// in that code page and Cp1254Char / Cp1254Byte translate.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class TDeftMode : uint8_t { All, IntegerOnly, LettersOnly, RealNumbers, CurrencyOnly };

// The character of a Windows-1254 byte (ASCII below 80h; the ten Turkish
// letters the field knows; other bytes map to U+FFFD).
char32_t Cp1254Char(uint8_t byte);
// The Windows-1254 byte of a character, or -1 when the field does not know it.
int Cp1254Byte(char32_t ch);

// True when a typed character starts a word: the caret is at the start of
// the text, or the character before it is a blank or a full stop.
bool DeftAtWordStart(std::u32string_view text, size_t caret);

// What one typed character becomes: capitalised first when upCaseFirst is on
// and the caret is at a word start, then filtered by the mode. 0 means the
// character is dropped.
char32_t DeftKeyPress(char32_t key, TDeftMode mode, bool upCaseFirst, bool atWordStart);

// The currency form of a text that contains neither "," nor ".": the last two
// characters become the decimals after a ",", thousands are split by ".".
// Empty texts and texts that already hold a separator come back unchanged.
std::u32string DeftCurrencyFormat(std::u32string_view text);

// The text with every line break (CR LF, CR or LF) taken out.
std::u32string DeftJoinLines(std::u32string_view text);
