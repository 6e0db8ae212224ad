#include "platform/cursor_keys.h"

#include <array>

namespace {

constexpr uint8_t ESC = 27;

struct TFamily {
  const char* Name;
  const char* Title;
  // Up, Down, Left, Right, Home, End, Delete, PageUp, PageDown.
  std::array<const char*, 9> Codes;
};

// Ctrl-Q S and Ctrl-Q D are WordStar's start and end of line, Ctrl-G its
// delete, Ctrl-R and Ctrl-C a screen up and down. ADM-3A's Home key sends RS.
const TFamily kFamilies[CursorKeysCount] = {
    {"wordstar", "WordStar (Ctrl-E/X/S/D)", {"\x05", "\x18", "\x13", "\x04", "\x11S", "\x11" "D", "\x07", "\x12", "\x03"}},
    {"vt100", "VT-100 (ESC [ A)", {"\x1b[A", "\x1b[B", "\x1b[D", "\x1b[C", "\x1b[H", "\x1b[F", "\x7f", "\x1b[5~", "\x1b[6~"}},
    {"vt52", "VT-52 (ESC A)", {"\x1b" "A", "\x1b" "B", "\x1b" "D", "\x1b" "C", "\x1bH", "", "\x7f", "", ""}},
    {"adm3a", "ADM-3A (Ctrl-K/J/H/L)", {"\x0b", "\x0a", "\x08", "\x0c", "\x1e", "", "\x7f", "", ""}},
    {"none", "None", {"", "", "", "", "", "", "", "", ""}},
    {"psystem", "p-System (Ctrl-E/X/S/D only)", {"\x05", "\x18", "\x13", "\x04", "", "", "", "", ""}},
};

bool IsFinal(char c) { return c >= 0x40 && c <= 0x7E; }

// A sequence longer than any key's is no key: it is dropped once this long.
constexpr size_t kLongestSequence = 16;

}  // namespace

bool ParseCursorKeysName(std::string_view name, TCursorKeys& keys) {
  for (int i = 0; i < CursorKeysCount; ++i) {
    if (name == kFamilies[i].Name) {
      keys = static_cast<TCursorKeys>(i);
      return true;
    }
  }
  return false;
}

const char* CursorKeysArgumentName(TCursorKeys keys) {
  const int i = static_cast<int>(keys);
  return i >= 0 && i < CursorKeysCount ? kFamilies[i].Name : kFamilies[0].Name;
}

const char* CursorKeysTitle(TCursorKeys keys) {
  const int i = static_cast<int>(keys);
  return i >= 0 && i < CursorKeysCount ? kFamilies[i].Title : kFamilies[0].Title;
}

std::string CursorKeyCodes(TCursorKeys keys, TCursorKey key) {
  const int i = static_cast<int>(keys);
  if (i < 0 || i >= CursorKeysCount) return {};
  return kFamilies[i].Codes[static_cast<size_t>(key)];
}

namespace {

// The key an SS3 or CSI sequence ending in a letter names (A-D the arrows, H
// Home, F End), whatever parameters stand before it.
bool LetterKey(char last, TCursorKey& key) {
  switch (last) {
    case 'A': key = TCursorKey::Up; return true;
    case 'B': key = TCursorKey::Down; return true;
    case 'C': key = TCursorKey::Right; return true;
    case 'D': key = TCursorKey::Left; return true;
    case 'H': key = TCursorKey::Home; return true;
    case 'F': key = TCursorKey::End; return true;
    default: return false;
  }
}

}  // namespace

bool THostKeyDecoder::Complete(std::string& out) {
  // pending_ starts with ESC and holds at least two bytes.
  const char kind = pending_[1];
  const char last = pending_.back();
  TCursorKey key{};
  bool known = false;
  if (kind == 'O') {
    if (pending_.size() < 3) return false;
    known = LetterKey(last, key);
  } else {
    // CSI: parameters and intermediates up to a final byte.
    if (pending_.size() < 3 || !IsFinal(last)) {
      if (pending_.size() < kLongestSequence) return false;
      pending_.clear();  // no key is this long: dropped
      return true;
    }
    const std::string_view params(pending_.data() + 2, pending_.size() - 3);
    // "1;5" (a modifier held): the key is the first number.
    const std::string_view first = params.substr(0, params.find(';'));
    if (last != '~') {
      known = LetterKey(last, key);
    } else {
      known = true;
      if (first == "1" || first == "7") key = TCursorKey::Home;
      else if (first == "4" || first == "8") key = TCursorKey::End;
      else if (first == "3") key = TCursorKey::Delete;
      else if (first == "5") key = TCursorKey::PageUp;
      else if (first == "6") key = TCursorKey::PageDown;
      else known = false;
    }
  }
  if (known) out += CursorKeyCodes(Keys, key);
  pending_.clear();
  return true;
}

std::string THostKeyDecoder::Feed(std::string_view input) {
  std::string out;
  for (const char c : input) {
    if (pending_.empty()) {
      if (static_cast<uint8_t>(c) == ESC) pending_ = c;
      else out += c;
      continue;
    }
    if (pending_.size() == 1) {
      if (c == '[' || c == 'O') {
        pending_ += c;
        continue;
      }
      // ESC and something else: both are keys as typed.
      out += pending_;
      pending_.clear();
      if (static_cast<uint8_t>(c) == ESC) pending_ = c;
      else out += c;
      continue;
    }
    pending_ += c;
    Complete(out);
  }
  return out;
}

std::string THostKeyDecoder::Flush() {
  std::string out;
  out.swap(pending_);
  return out;
}
