// TMachine: the whole emulated CP/M machine around the processor, owned by
// one object for the life of the process. The desktop window, the terminal
// runner and tests each build one. The core's hooks reach it through the
// callbacks' Context pointer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "core/z80.h"
#include "host/breakpoints.h"
#include "host/disc_drives.h"
#include "listing/labels.h"
#include "platform/platform.h"
#include "terminal/crt_console.h"
#include "terminal/terminal_emulation.h"
#include "ui/output.h"

struct TMachine {
  explicit TMachine(IPlatform& platform);
  ~TMachine();  // closes open images
  TMachine(const TMachine&) = delete;
  TMachine& operator=(const TMachine&) = delete;

  IPlatform& Platform;

  // Processor, memory, and the hooks handed to run_Z80 (Context = this).
  TZ80State State{};
  std::array<uint8_t, 65536> Z80Memory{};
  TZ80Callbacks Callbacks;

  // Run control.
  TBreakpoints Breakpoints;
  int32_t StepCounter = 0;
  bool SingleStepEnabled = false;
  uint16_t PcodeBreakpoint = 0;

  // Discs.
  TDiscDrive DiscDrives[DiscDriveCount];
  int CurrentDrive = 0;
  uint16_t CurrentTrack = 0;
  uint16_t CurrentSector = 0;
  uint16_t DmaAddress = 0;
  // The drive-selection indicator: called with the drive SELDSK selected
  // (0..3) whether or not its image opened.
  std::function<void(int drive)> OnDriveIndicator;

  // Consoles: the emulated machine's terminal and the three debugger panes.
  TTerminalState Terminal;
  TCrtConsole CRT;
  TCrtConsole RegisterCRT;
  TCrtConsole AssemblerCRT;
  TCrtConsole StackCRT;

  // Status line, trace and debug pages, PC read-out.
  TOutputPages Output;

  // Code listing and labels.
  uint16_t ListAddress = 0;
  TLabelList Labels;
  std::string LabelFileName;

  std::string ProgramDir;
};
