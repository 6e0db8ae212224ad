// What changed between two pauses: registers, flags and memory bytes. Each
// pause (every time the stop displays are drawn) hands over the machine as
// it is now; what differs from the pause before is what the views highlight.
// The first pause has nothing before it and highlights nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/z80.h"

// The registers a register view shows, in its order.
enum class TRegisterName : uint8_t { A, F, BC, DE, HL, IX, IY, SP, PC, AltAF, AltBC, AltDE, AltHL, I, R, IFF, IM, Count };

// "A", "F", "BC" ... "AF'", "BC'" ... "I", "R", "IFF", "IM".
const char* RegisterNameText(TRegisterName name);
// The register's value (IFF: IFF1 * 2 + IFF2, AF': A' * 256 + F').
uint16_t RegisterValue(const TZ80State& state, TRegisterName name);
// Its value as the view writes it: two or four hexadecimal digits.
std::string RegisterValueText(const TZ80State& state, TRegisterName name);

// The flags of F, by bit: 7 S, 6 Z, 5 the undocumented bit 5, 4 H, 3 bit 3,
// 2 P/V, 1 N, 0 C.
constexpr int FlagBitCount = 8;

class TPauseChanges {
 public:
  TPauseChanges();

  // A pause: the machine as it is now becomes the last pause, the one
  // before it what this pause is compared with.
  void Pause(const TZ80State& state, const std::array<uint8_t, 65536>& memory);
  // Forgets the pauses: nothing is highlighted until the second one after.
  void Clear();

  bool RegisterChanged(TRegisterName name) const;
  bool FlagChanged(int bit) const;
  bool ByteChanged(uint16_t address) const { return (*Changed_)[address] != 0; }
  size_t ChangedByteCount() const { return ChangedCount_; }
  // "A BC HL" - the changed registers, in the view's order.
  std::string ChangedRegisterText() const;

 private:
  bool HavePrevious_ = false;
  TZ80State Previous_{};
  TZ80State Current_{};
  std::unique_ptr<std::array<uint8_t, 65536>> Memory_;   // at the last pause
  std::unique_ptr<std::array<uint8_t, 65536>> Changed_;  // 1 where it differs from the pause before
  size_t ChangedCount_ = 0;
  bool HaveMemory_ = false;
};
