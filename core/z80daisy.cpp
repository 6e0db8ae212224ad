#include "core/z80daisy.h"

TDaisyDevice DaisyDevices[DaisyDeviceCount];

void daisy_reset() {
  for (const TDaisyDevice& d : DaisyDevices)
    if (d.Reset) d.Reset(d.Param);
}

bool daisy_int_pending() {
  for (const TDaisyDevice& d : DaisyDevices) {
    if (!d.State) continue;
    uint8_t state = d.State(d.Param);
    if (state & 1) return true;
    if (state & 2) return false;  // under service: those behind it wait
  }
  return false;
}

uint8_t daisy_vector() {
  for (const TDaisyDevice& d : DaisyDevices) {
    if (d.State && (d.State(d.Param) & 1)) return d.Ack ? d.Ack(d.Param) : 0;
  }
  return 0;
}

void daisy_reti() {
  for (const TDaisyDevice& d : DaisyDevices) {
    if (d.State && (d.State(d.Param) & 2)) {
      if (d.Reti) d.Reti(d.Param);
      return;
    }
  }
}
