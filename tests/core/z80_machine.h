// A small machine around the core for the tests: 64 KiB of memory, a log of
// every bus access, optional traps on reads, and a step counter that stops the
// run after a given number of loop steps. States are written as short texts
// ("A=7F F=00 HL=2000 (2000)=81,FF") so a case reads like a register dump.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/z80.h"

struct BusAccess {
  char Kind;  // 'R' read, 'W' write, 'I' port in, 'O' port out
  uint16_t Address;
  uint8_t Value;
  bool Opcode;  // FetchingOpcode during the call
  bool operator==(const BusAccess&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const BusAccess& a) {
  char text[48];
  std::snprintf(text, sizeof text, "%c %04X %02X%s", a.Kind, a.Address, a.Value, a.Opcode ? " op" : "");
  return os << text;
}

struct Z80Machine {
  uint8_t Memory[65536] = {};
  TZ80State State{};
  TZ80Callbacks Callbacks;
  std::vector<BusAccess> Log;
  std::vector<std::string> Messages;
  std::vector<unsigned> StepTStates;
  int IntAcks = 0;
  long StepsLeft = 0;
  // Called on every read before memory; a value replaces the memory byte.
  std::function<std::optional<uint8_t>(Z80Machine&, uint16_t)> OnRead;

  Z80Machine() {
    Callbacks.FetchHook = [](void* c, uint16_t a) -> uint8_t {
      auto* m = static_cast<Z80Machine*>(c);
      uint8_t v = m->Memory[a];
      if (m->OnRead)
        if (auto r = m->OnRead(*m, a)) v = *r;
      m->Log.push_back({'R', a, v, m->State.FetchingOpcode != 0});
      return v;
    };
    Callbacks.MemoryWriteHook = [](void* c, uint8_t v, uint16_t a) {
      auto* m = static_cast<Z80Machine*>(c);
      m->Memory[a] = v;
      m->Log.push_back({'W', a, v, m->State.FetchingOpcode != 0});
    };
    Callbacks.PortOutHook = [](void* c, uint16_t port, uint8_t v) {
      static_cast<Z80Machine*>(c)->Log.push_back({'O', port, v, false});
    };
    // Like the program's host: a port reads as the low byte of its address.
    Callbacks.PortInHook = [](void* c, uint16_t port) {
      static_cast<Z80Machine*>(c)->Log.push_back({'I', port, uint8_t(port), false});
      return uint8_t(port);
    };
    Callbacks.InstructionDoneHook = [](void* c, uint16_t t) {
      auto* m = static_cast<Z80Machine*>(c);
      m->StepTStates.push_back(t);
      if (--m->StepsLeft <= 0) m->State.Running = 0;
    };
    Callbacks.IntAckHook = [](void* c) { ++static_cast<Z80Machine*>(c)->IntAcks; };
    Callbacks.MessageHook = [](void* c, const char* text) {
      static_cast<Z80Machine*>(c)->Messages.push_back(text);
    };
    Callbacks.Context = this;
    reset_Z80(State);
    State.PC = 0x0100;
  }

  // Puts the machine on one flat block of memory, which the core reads and
  // writes by itself: no byte reaches the hooks any more.
  TZ80PageMaps FlatMaps{};
  void useFlatMemory() {
    z80_map_flat(FlatMaps, Memory);
    Callbacks.Pages = &FlatMaps;
  }

  void load(uint16_t address, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) Memory[address++] = b;
  }

  // Runs the given number of loop steps; returns their T-states.
  unsigned run(long steps = 1) {
    StepTStates.clear();
    StepsLeft = steps;
    State.Running = 1;
    run_Z80(State, Callbacks, 0x7FFFFFFF);
    unsigned total = 0;
    for (unsigned t : StepTStates) total += t;
    return total;
  }

  std::vector<BusAccess> accesses(char kind) const {
    std::vector<BusAccess> out;
    for (const BusAccess& a : Log)
      if (a.Kind == kind) out.push_back(a);
    return out;
  }

  // --- state texts ----------------------------------------------------------
  // "NAME=hex" items separated by spaces; "(addr)=b1,b2,..." for memory.
  void apply(const std::string& text) {
    std::istringstream in(text);
    for (std::string item; in >> item;) {
      auto eq = item.find('=');
      ASSERT_NE(eq, std::string::npos) << item;
      std::string name = item.substr(0, eq), value = item.substr(eq + 1);
      if (name.front() == '(') {
        unsigned a = unsigned(std::stoul(name.substr(1, name.size() - 2), nullptr, 16));
        std::istringstream bytes(value);
        for (std::string b; std::getline(bytes, b, ',');) Memory[a++ & 0xFFFF] = uint8_t(std::stoul(b, nullptr, 16));
        continue;
      }
      unsigned v = unsigned(std::stoul(value, nullptr, 16));
      if (name == "F") z80_unpack_flags(State.Flags, uint8_t(v));
      else if (name == "F'") z80_unpack_flags(State.AltFlags, uint8_t(v));
      else if (auto* p16 = field16(name)) *p16 = uint16_t(v);
      else if (auto* p8 = field8(name)) *p8 = uint8_t(v);
      else ADD_FAILURE() << "unknown field " << name;
    }
  }

  // Compares the named items; returns a description of each mismatch.
  std::string differences(const std::string& text) {
    std::string out;
    std::istringstream in(text);
    char buf[96];
    for (std::string item; in >> item;) {
      auto eq = item.find('=');
      std::string name = item.substr(0, eq), value = item.substr(eq + 1);
      if (name.front() == '(') {
        unsigned a = unsigned(std::stoul(name.substr(1, name.size() - 2), nullptr, 16));
        std::istringstream bytes(value);
        for (std::string b; std::getline(bytes, b, ','); ++a) {
          unsigned want = unsigned(std::stoul(b, nullptr, 16)), got = Memory[a & 0xFFFF];
          if (want != got) {
            std::snprintf(buf, sizeof buf, " (%04X)=%02X want %02X;", a & 0xFFFF, got, want);
            out += buf;
          }
        }
        continue;
      }
      unsigned want = unsigned(std::stoul(value, nullptr, 16)), got;
      if (name == "F") got = z80_pack_flags(State.Flags);
      else if (name == "F'") got = z80_pack_flags(State.AltFlags);
      else if (auto* p16 = field16(name)) got = *p16;
      else if (auto* p8 = field8(name)) got = *p8;
      else { out += " unknown field " + name + ";"; continue; }
      if (want != got) {
        std::snprintf(buf, sizeof buf, " %s=%X want %X;", name.c_str(), got, want);
        out += buf;
      }
    }
    return out;
  }

 private:
  uint16_t* field16(const std::string& n) {
    TZ80State& s = State;
    if (n == "BC") return &s.BC;
    if (n == "DE") return &s.DE;
    if (n == "HL") return &s.HL;
    if (n == "SP") return &s.SP;
    if (n == "PC") return &s.PC;
    if (n == "IX") return &s.IX;
    if (n == "IY") return &s.IY;
    if (n == "BC'") return &s.AltBC;
    if (n == "DE'") return &s.AltDE;
    if (n == "HL'") return &s.AltHL;
    return nullptr;
  }
  uint8_t* field8(const std::string& n) {
    TZ80State& s = State;
    if (n == "A") return &s.A;
    if (n == "B") return &s.B;
    if (n == "C") return &s.C;
    if (n == "D") return &s.D;
    if (n == "E") return &s.E;
    if (n == "H") return &s.H;
    if (n == "L") return &s.L;
    if (n == "IXH") return &s.IXH;
    if (n == "IXL") return &s.IXL;
    if (n == "IYH") return &s.IYH;
    if (n == "IYL") return &s.IYL;
    if (n == "A'") return &s.AltA;
    if (n == "I") return &s.I;
    if (n == "R") return &s.R;
    if (n == "IFF1") return &s.IFF1;
    if (n == "IFF2") return &s.IFF2;
    if (n == "IM") return &s.IM;
    if (n == "Halted") return &s.Halted;
    if (n == "IntRequest") return &s.IntRequest;
    if (n == "NmiRequest") return &s.NmiRequest;
    if (n == "AfterEI") return &s.AfterEI;
    if (n == "IM0Opcode") return &s.IM0Opcode;
    if (n == "IM2Vector") return &s.IM2Vector;
    if (n == "DaisyChain") return &s.DaisyChain;
    return nullptr;
  }
};

// F from its eight flags, for expectations written flag by flag.
inline uint8_t flagsOf(unsigned s, unsigned z, unsigned y, unsigned h, unsigned x, unsigned pv, unsigned n,
                       unsigned c) {
  return uint8_t(s << 7 | z << 6 | y << 5 | h << 4 | x << 3 | pv << 2 | n << 1 | c);
}
inline unsigned bit(unsigned v, unsigned k) { return (v >> k) & 1; }
inline unsigned even(unsigned v) { return (__builtin_popcount(v & 0xFF) & 1) == 0; }

// One row of an instruction table: program bytes (loaded at PC, 0100h unless
// the state before says otherwise), state before, state after, T-states of
// all the steps together.
struct InstructionCase {
  const char* Name;
  std::vector<uint8_t> Code;
  const char* Before;
  const char* After;
  unsigned TStates;
  long Steps = 1;
};

inline std::ostream& operator<<(std::ostream& os, const InstructionCase& c) { return os << c.Name; }

inline std::string caseName(const testing::TestParamInfo<InstructionCase>& info) { return info.param.Name; }

// Each case runs three ways: every byte through the hooks; on one flat
// block of memory the core reads and writes by itself; and on that block
// with a history kept (words there are read and written whole unless they
// wrap round, and a history notes every byte written).
inline void runCase(const InstructionCase& c) {
  enum class TMemory { Hooks, Flat, FlatWithHistory };
  for (TMemory kind : {TMemory::Hooks, TMemory::Flat, TMemory::FlatWithHistory}) {
    SCOPED_TRACE(kind == TMemory::Hooks ? "through the hooks" : kind == TMemory::Flat ? "flat" : "flat with history");
    auto m = std::make_unique<Z80Machine>();
    TZ80PageMaps maps{};
    TZ80HistoryStep steps[64];
    TZ80HistoryCold colds[64];
    TZ80HistoryWrite writes[256];
    TZ80History history;
    if (kind != TMemory::Hooks) {
      z80_map_flat(maps, m->Memory);
      m->Callbacks.Pages = &maps;
    }
    if (kind == TMemory::FlatWithHistory) {
      history.Steps = steps;
      history.StepMask = 63;
      history.Colds = colds;
      history.ColdMask = 63;
      history.Writes = writes;
      history.WriteMask = 255;
      history.Memory = m->Memory;
      m->Callbacks.History = &history;
    }
    m->apply(c.Before);
    m->load(m->State.PC, c.Code);
    m->apply(c.Before);  // memory items in the state win over the code bytes
    unsigned t = m->run(c.Steps);
    EXPECT_EQ(m->differences(c.After), "") << c.Name;
    EXPECT_EQ(t, c.TStates) << c.Name;
    EXPECT_TRUE(m->Messages.empty()) << c.Name << ": " << (m->Messages.empty() ? "" : m->Messages[0]);
  }
}
