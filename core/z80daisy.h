// Interrupt daisy chain: up to six peripheral devices in priority order, the
// first entry highest. Polled by the core only while TZ80State::DaisyChain is
// set. A device under service blocks interrupts from every device behind it
// until RETI is handed to it.
#pragma once

#include <cstdint>

struct TDaisyDevice {
  void (*Reset)(uint8_t param) = nullptr;
  // Vector byte the device puts on the bus when its interrupt is accepted in mode 2.
  uint8_t (*Ack)(uint8_t param) = nullptr;
  // Ends the service of this device.
  void (*Reti)(uint8_t param) = nullptr;
  // Bit 0: requesting an interrupt; bit 1: under service. Null marks an empty entry.
  uint8_t (*State)(uint8_t param) = nullptr;
  uint8_t Param = 0;  // handed to every hook: which device or channel this entry is
};

inline constexpr int DaisyDeviceCount = 6;
extern TDaisyDevice DaisyDevices[DaisyDeviceCount];

void daisy_reset();
bool daisy_int_pending();
uint8_t daisy_vector();
void daisy_reti();
