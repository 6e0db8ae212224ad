// A bare CP/M machine for running ZEXDOC on the core: 64 KiB of memory, BDOS
// functions 2 and 9 trapped on the opcode fetch at 0005h, and the warm boot
// jump to 0000h ending the run. Shared by the exerciser test and the core
// benchmark so both measure the same host.
//
// Pages: every page is plain memory the core reads and writes by itself,
// except that opcode fetches of page 00h (the two traps) reach the hook.
// With hooksOnly every byte goes through the hooks instead.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/z80.h"

struct ZexdocHost {
  uint8_t Memory[65536] = {};
  TZ80State State{};
  TZ80Callbacks Callbacks;
  std::string Output;
  uint64_t TStates = 0;       // counted only when asked for
  uint64_t Instructions = 0;  // counted by slices only
  bool WarmBoot = false;
  TZ80PageMaps Pages{};

  enum class Counting { None, EveryStep, BySlices };

  explicit ZexdocHost(Counting counting = Counting::None, bool hooksOnly = false) {
    Callbacks.FetchHook = fetch;
    Callbacks.MemoryWriteHook = write;
    Callbacks.PortOutHook = [](void*, uint16_t, uint8_t) {};
    Callbacks.PortInHook = [](void*, uint16_t port) { return uint8_t(port); };
    if (counting == Counting::EveryStep)
      Callbacks.InstructionDoneHook = [](void* c, uint16_t t) { static_cast<ZexdocHost*>(c)->TStates += t; };
    if (counting == Counting::BySlices) {
      Callbacks.SliceHook = [](void* c, uint32_t t, uint32_t steps) -> uint32_t {
        auto* h = static_cast<ZexdocHost*>(c);
        h->TStates += t;
        h->Instructions += steps;
        return uint32_t(1) << 30;
      };
      Callbacks.SliceLength = uint32_t(1) << 30;
    }
    if (!hooksOnly) {
      z80_map_flat(Pages, Memory);
      Pages.Fetch[0] = nullptr;
      Callbacks.Pages = &Pages;
    }
    Callbacks.Context = this;
  }

  // Loads the program at 0100h and lays out the CP/M page zero. Returns an
  // error text, empty when it worked.
  std::string load(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "cannot open " + path;
    size_t n = std::fread(Memory + 0x100, 1, 0x10000 - 0x100, f);
    std::fclose(f);
    if (n == 0) return "empty file " + path;
    Memory[0x0000] = 0xC3;  // JP FF03h: warm boot (trapped)
    Memory[0x0001] = 0x03;
    Memory[0x0002] = 0xFF;
    Memory[0x0005] = 0xC3;  // JP F400h: BDOS (trapped); the program takes SP from 0006h
    Memory[0x0006] = 0x00;
    Memory[0x0007] = 0xF4;
    reset_Z80(State);
    State.PC = 0x0100;
    return {};
  }

  void run() {
    State.Running = 1;
    run_Z80(State, Callbacks, 2147483647);
  }

 private:
  // The plain read is all the hot path does; the traps live out of line so
  // the read needs no stack frame.
  static uint8_t fetch(void* c, uint16_t address) {
    auto* h = static_cast<ZexdocHost*>(c);
    if (address <= 5) [[unlikely]]
      return h->lowRead(address);
    return h->Memory[address];
  }

  [[gnu::noinline]] uint8_t lowRead(uint16_t address) {
    if (State.FetchingOpcode) {
      if (address == 5) {
        bdos();
        return 0xC9;  // RET back to the caller
      }
      if (address == 0) {
        WarmBoot = true;
        State.Running = 0;
        return 0x00;
      }
    }
    return Memory[address];
  }

  static void write(void* c, uint8_t value, uint16_t address) {
    static_cast<ZexdocHost*>(c)->Memory[address] = value;
  }

  void bdos() {
    switch (State.C) {
      case 2:
        Output += char(State.E);
        break;
      case 9:
        for (uint16_t a = State.DE; Memory[a] != '$' && Output.size() < 1000000; a = uint16_t(a + 1))
          Output += char(Memory[a]);
        break;
      default:
        break;
    }
  }
};
