// The command line a CP/M program finds in page zero when it is run as a
// command: the tail at 0080h and the two default file control blocks at
// 005Ch and 006Ch, made from the program's words the way CP/M's command
// processor makes them from the line typed at its prompt.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Where page zero holds them.
constexpr uint16_t DefaultFcb1 = 0x005C;
constexpr uint16_t DefaultFcb2 = 0x006C;
constexpr uint16_t DefaultBuffer = 0x0080;
// The tail's longest text: the command processor's line holds 127
// characters with the command's name (at least one) and its blank, and a
// 0 byte follows the tail inside the buffer, at 00FFh at the latest.
constexpr size_t MaxCommandTail = 126;

struct TCommandTail {
  // Upper-cased, with its leading blank; empty when there are no words.
  std::string Text;
  // The first 16 bytes of the two default FCBs: drive (0 default, 1 = A:),
  // name and type padded with blanks, '?' for each place a '*' covered,
  // ex, s1, s2 and rc 0.
  std::array<uint8_t, 16> Fcb1{};
  std::array<uint8_t, 16> Fcb2{};
  // The words made a longer text than the buffer holds: Text is cut to
  // MaxCommandTail characters (and the FCBs made from what is left).
  bool Cut = false;
};

// Whether a byte can be in a line typed at CP/M's prompt: anything BDOS 10
// keeps in its buffer (^Z and the other control characters included), but
// not NUL (the command processor's end of line), CR and LF (which end the
// line) or the keys that edit it (^E ^H ^P ^R ^U ^X DEL).
bool CommandLineCanHold(uint8_t c);

// The tail of the words (joined by single blanks) and its FCBs. A word
// holding a byte CP/M's command line cannot hold (CommandLineCanHold)
// gives an error text and leaves tail as it was.
std::string MakeCommandTail(const std::vector<std::string>& words, TCommandTail& tail);

// The same from the text after the command's name as typed (its blanks as
// they are); the text is upper-cased here. Control characters are the
// caller's to refuse: they end a name here.
TCommandTail ParseCommandTail(std::string_view typed);

// Writes the command line to page zero: the FCBs at 005Ch and 006Ch (their
// other bytes, cr and r0-r2 at 007Ch-007Fh, zero), the tail's length at
// 0080h, its text from 0081h and a 0 after it, the rest of the buffer 0.
void PutCommandTail(std::array<uint8_t, 65536>& memory, const TCommandTail& tail);
