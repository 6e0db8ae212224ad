// The keys a keyboard has beyond characters (cursor keys, Home/End, Delete,
// PgUp/PgDn) and what the program in the machine gets for them. Programs of
// different families expect different codes: the WordStar diamond of control
// keys (which the p-System images and many CP/M programs use), the sequences
// a VT-100 or VT-52 sends, ADM-3A's control keys, or nothing at all.
//
// THostKeyDecoder turns what a host terminal (xterm, the Linux console, tmux)
// sends for these keys back into keys, so that the runner can hand the
// program the chosen family's codes instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// PSystem: the p-System images' Editor moves with the WordStar diamond but
// takes Ctrl-Q S (WordStar's Home) for its Set command and Ctrl-C (PgDn)
// for a break: only the arrows type anything.
enum class TCursorKeys : uint8_t { WordStar = 0, VT100 = 1, VT52 = 2, ADM3A = 3, None = 4, PSystem = 5 };
constexpr int CursorKeysCount = 6;

enum class TCursorKey : uint8_t { Up, Down, Left, Right, Home, End, Delete, PageUp, PageDown };

// "wordstar", "vt100", "vt52", "adm3a", "none", "psystem" (command lines and
// settings).
bool ParseCursorKeysName(std::string_view name, TCursorKeys& keys);
const char* CursorKeysArgumentName(TCursorKeys keys);
// "WordStar (Ctrl-E/X/S/D)", ... as a list shows them.
const char* CursorKeysTitle(TCursorKeys keys);

// The bytes the program gets for the key; empty when the family has none.
std::string CursorKeyCodes(TCursorKeys keys, TCursorKey key);

// Splits what a host terminal sends into plain bytes and special keys. ESC
// followed by "[" or "O" starts a sequence; a recognised one becomes its key
// (translated by the chosen family), an unrecognised complete one is dropped
// (its bytes would only confuse the program: F-keys, mouse reports), and an
// ESC on its own stays an ESC. A sequence cut off at the end of what was read
// is kept until more comes or Flush says nothing more will.
class THostKeyDecoder {
 public:
  TCursorKeys Keys = TCursorKeys::WordStar;

  // The bytes for the program from input; part of a sequence may be kept.
  std::string Feed(std::string_view input);
  // Whether a sequence is begun and not ended.
  bool Pending() const { return !pending_.empty(); }
  // No more is coming for the begun sequence: its bytes as they were typed
  // (a lone ESC is the Escape key).
  std::string Flush();

 private:
  // Decodes pending_ when it holds a whole sequence: true and the codes in
  // out (possibly none); false while more bytes are needed.
  bool Complete(std::string& out);
  std::string pending_;
};
