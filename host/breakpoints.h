// The breakpoint table: ten slots of Z80 addresses at which an opcode fetch
// pauses the processor. An empty slot holds no breakpoint, so 0000h is an
// address like any other and a removed slot is free again.
#pragma once

#include <cstdint>
#include <functional>

struct TBreakpoints {
  static constexpr int SlotCount = 10;

  uint16_t Slots[SlotCount] = {};  // slot k+1 is Slots[k]
  bool Used[SlotCount] = {};
  uint8_t Count = 0;  // live breakpoints

  // Number (1..10) of the first live slot holding address, 0 if none.
  int BreakpointLookup(uint16_t address) const {
    for (int k = 0; k < SlotCount; ++k) {
      if (Used[k] && Slots[k] == address) return k + 1;
    }
    return 0;
  }
  // Stores address in the first free slot. False when all ten are live:
  // nothing is added and no live breakpoint is overwritten.
  bool BreakpointAdd(uint16_t address) {
    for (int k = 0; k < SlotCount; ++k) {
      if (!Used[k]) {
        Used[k] = true;
        Slots[k] = address;
        ++Count;
        return true;
      }
    }
    return false;
  }
  // Frees slot (1..10); a slot number outside the table or an empty slot is ignored.
  void BreakpointRemove(int slot) {
    if (slot < 1 || slot > SlotCount || !Used[slot - 1]) return;
    Used[slot - 1] = false;
    Slots[slot - 1] = 0;
    --Count;
  }
  bool Full() const { return Count >= SlotCount; }
  // The listing's question "is this line marked?", answered by this table.
  std::function<bool(uint16_t)> Marked() const {
    return [this](uint16_t address) { return BreakpointLookup(address) > 0; };
  }
};
