// The Z80 processor: state record, host callbacks, run loop and the opcode pages.
//
// The core is a library of plain procedures over one TZ80State passed by
// reference. It owns no memory and no ports: every byte goes through the
// TZ80Callbacks record handed to run_Z80, either straight into a page the
// host mapped or through a hook. It includes nothing but the standard library.
#pragma once

#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the register pairs below overlay their bytes little-endian");

// Flag indices into TZ80State::Flags / AltFlags (bit k of F).
enum TZ80Flag : int {
  FlagC = 0,   // carry
  FlagN = 1,   // subtract
  FlagPV = 2,  // parity / overflow
  FlagX = 3,   // copy of result bit 3
  FlagH = 4,   // half carry
  FlagY = 5,   // copy of result bit 5
  FlagZ = 6,   // zero
  FlagS = 7,   // sign
};

// The processor's registers and internal state, fields in their declared
// order. The register pairs overlay their two bytes (low byte first), so host
// code reads and writes C, B, L, H, E, D directly.
struct TZ80State {
  uint16_t OpcodePC;  // PC at the top of each loop step
  uint16_t SP;
  uint16_t PC;
  union {
    uint16_t BC;
    struct {
      uint8_t C, B;
    };
  };
  union {
    uint16_t DE;
    struct {
      uint8_t E, D;
    };
  };
  union {
    uint16_t HL;
    struct {
      uint8_t L, H;
    };
  };
  uint16_t AltBC, AltDE, AltHL;
  union {
    uint16_t IX;
    struct {
      uint8_t IXL, IXH;
    };
  };
  union {
    uint16_t IY;
    struct {
      uint8_t IYL, IYH;
    };
  };
  uint8_t IFF1, IFF2;
  uint8_t Halted;
  uint8_t IntRequest;  // maskable interrupt line (level)
  uint8_t NmiRequest;
  uint8_t A;
  uint8_t AltA;
  uint8_t I;
  uint8_t R;
  uint8_t Flags[8];     // entry k = bit k of F, 0 or 1
  uint8_t AltFlags[8];  // F'
  int32_t Cycles;
  uint8_t IM;
  uint8_t IM2Vector;
  uint8_t IM0Opcode;
  uint8_t DaisyChain;
  uint8_t FetchingOpcode;
  uint8_t AfterEI;
  uint8_t Running;
};

// Which pages the core may read and write by itself. Entry p of a map points
// at the 256 bytes of page p (addresses p*256 .. p*256+255), which the core
// then reads or writes without a call; a null entry sends that page's
// accesses to the hooks (FetchHook with FetchingOpcode set for opcode
// fetches, FetchHook for data reads, MemoryWriteHook for writes). The core
// reads the entries afresh on every access, so a hook may change them during
// a run. One record for the three maps: the run loop keeps one pointer.
struct TZ80PageMaps {
  uint8_t* Fetch[256];
  uint8_t* Read[256];
  uint8_t* Write[256];
};

// Host functions through which the core reaches memory and ports. Context is
// handed back to every hook, so a hook can find its machine without a global.
// InstructionDoneHook and IntAckHook are optional (may be null).
// MessageHook shows one of the core's own reports (unknown opcodes, interrupt
// mode 0 trouble) and returns when the user has seen it; null prints nothing.
struct TZ80Callbacks {
  uint8_t (*FetchHook)(void* context, uint16_t address) = nullptr;
  void (*MemoryWriteHook)(void* context, uint8_t value, uint16_t address) = nullptr;
  void (*PortOutHook)(void* context, uint16_t port, uint8_t value) = nullptr;
  uint8_t (*PortInHook)(void* context, uint16_t port) = nullptr;
  void (*InstructionDoneHook)(void* context, uint16_t tstates) = nullptr;
  void (*IntAckHook)(void* context) = nullptr;
  void (*MessageHook)(void* context, const char* text) = nullptr;
  void* Context = nullptr;

  // Page maps, optional (see TZ80PageMaps); null sends every access to the
  // hooks.
  const TZ80PageMaps* Pages = nullptr;

  // T-state slices, optional: SliceHook is called at the end of the loop step
  // that uses up the current slice, and once more as run_Z80 returns, with the
  // T-states and loop steps since its last call. It returns the length of the
  // next slice in T-states (at least 1; larger values are cut to 2^30).
  // SliceLength is the first slice's. A host counts T-states, enforces a
  // limit or lets its window run here at a cost far below a call per step.
  uint32_t (*SliceHook)(void* context, uint32_t tstates, uint32_t steps) = nullptr;
  uint32_t SliceLength = 0;
};

// Packs / unpacks the eight flag bytes into an F byte.
uint8_t z80_pack_flags(const uint8_t flags[8]);
void z80_unpack_flags(uint8_t flags[8], uint8_t f);

void reset_Z80(TZ80State& state);
void run_Z80(TZ80State& state, const TZ80Callbacks& callbacks, int32_t cycleArg);

// The prefixed pages take run_Z80's own copy of the callbacks, whose Pages
// is never null; accept_NMI and accept_INT take any record.
uint8_t exec_CB(TZ80State& state, const TZ80Callbacks& callbacks);
uint8_t exec_DD_FD(TZ80State& state, const TZ80Callbacks& callbacks, bool isDD);
uint8_t exec_DD_CB(TZ80State& state, const TZ80Callbacks& callbacks, bool isDD);
uint8_t exec_ED(TZ80State& state, const TZ80Callbacks& callbacks);
uint8_t accept_NMI(TZ80State& state, const TZ80Callbacks& callbacks);
uint8_t accept_INT(TZ80State& state, const TZ80Callbacks& callbacks);

extern const uint8_t CyclesMain[256];
extern const uint8_t CyclesCB[256];
extern const uint8_t CyclesDD[256];
extern const uint8_t CyclesDDCB[256];
extern const uint8_t CyclesED[256];
extern const uint8_t ParityTable[256];
