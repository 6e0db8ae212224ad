// The CP/M BIOS, performed natively: the fetch trap hands every opcode fetch in
// FF00h..FFFFh to BiosDispatch, which then makes the core execute RET. The
// page holds CP/M's jump vector (WriteBiosVector): an entry's address, or
// the target its JP names, is that entry's function whatever the registers
// hold; any other address of the page takes the function from L (a caller
// reaches function k at FF00h + 3(k + 1) with that address in HL).
#include "host/host_texts.h"
#include "host/machine.h"
#include "text/text.h"

namespace {

enum TBiosFunction : int {
  Wboot = 0,
  Const = 1,
  Conin = 2,
  Conout = 3,
  List = 4,
  Punch = 5,
  Reader = 6,
  Home = 7,
  Seldsk = 8,
  Settrk = 9,
  Setsec = 10,
  Setdma = 11,
  Read = 12,
  Write = 13,
  Listst = 14,
  Sectran = 15,
};

}  // namespace

bool TMachine::TightConstPoll() {
  // The core's cycle count runs on within a run; a poll long after the last
  // one (or in a new run) starts a new count.
  const uint32_t now = static_cast<uint32_t>(State.Cycles);
  const uint32_t gap = now - LastConstCycles;
  LastConstCycles = now;
  if (gap > TightConstGap) EmptyConstPolls = 0;
  if (EmptyConstPolls < TightConstPolls) {
    ++EmptyConstPolls;
    return false;
  }
  return true;
}

bool TMachine::PollConsole(bool tight) {
  // The key queue is looked at every poll, the platform's messages as
  // TPacing says; a window closed during the run ends the process at the
  // next poll, as at any look for a key (KeyAvailable).
  Pacing.Count(static_cast<uint32_t>(State.Cycles));
  if (Pacing.LookDue() || Platform.QuitRequested() ? CRT.KeyAvailable() : CRT.KeyQueued()) return true;
  // A program polling in a tight loop is handed its script's next key; one
  // that waits for a key in real time keeps a real machine's pace, and once
  // idle waits a little between polls instead of spinning a core.
  if (OnKeyWanted && tight) OnKeyWanted(false);
  if (!CRT.KeyQueued()) EmptyConstPoll();
  return CRT.KeyQueued();
}

void TMachine::EmptyConstPoll() {
  switch (Pacing.EmptyPoll(Platform.ClockNs())) {
    case TPacing::TPoll::Go:
      return;
    case TPacing::TPoll::Pace:
      // A key typed meanwhile ends the wait, and the poll answers it.
      Platform.WaitMessageFor(static_cast<int>(Pacing.LeadNs / 1'000'000));
      break;
    case TPacing::TPoll::Idle:
      // Idle, waiting for a key: the files are the user's to look at.
      BdosFiles.Flush();
      Platform.WaitMessageFor(IdleWaitMs);
      break;
  }
  // The wait took what messages came: a look of its own.
  Pacing.Looked();
}

bool TMachine::KeyWaitEnded() {
  if (CRT.KeyAvailable()) return false;
  // A program waiting for its user has its files written: the user may
  // look at them meanwhile.
  BdosFiles.Flush();
  if (OnKeyWanted) OnKeyWanted(true);
  else WaitForKey();
  // The run was ended (a script, Stop) instead of a key handed over.
  if (State.Running || CRT.KeyAvailable()) return false;
  KeyWaitAbandoned = true;
  return true;
}

void TMachine::WaitForKey() {
  CRT.Waiting = true;
  if (CRT.Focused) CRT.ShowTextCaret();
  const bool stepping = SingleStepEnabled;
  bool paused = false;
  // Running is looked at after the look for keys, which may have read a
  // key that stops the run (the runner's break key).
  while (!CRT.KeyAvailable() && State.Running) {
    // Single stepping switched on during the wait pauses here at once, at
    // the call that waits; stepping on waits for the key again.
    if (SingleStepEnabled && !stepping && !paused) {
      paused = true;
      if (CRT.Focused) CRT.HideTextCaret();
      StepCounter = 0;
      PauseSingleStep(State.OpcodePC);
      if (CRT.Focused) CRT.ShowTextCaret();
      continue;
    }
    Platform.WaitMessage();
  }
  if (CRT.Focused) CRT.HideTextCaret();
  CRT.Waiting = false;
}

void TMachine::BootFailed() {
  // The line as BDOS 9 would print it, without its line end; anything but
  // printable ASCII is no part of a boot program's words (and would reach a
  // terminal as a control), and a line longer than a screen is cut.
  constexpr size_t Longest = 160;
  std::string line;
  for (uint16_t at = State.DE; line.size() < Longest; ++at) {
    const uint8_t c = Z80Memory[at];
    if (c == '$' || c == 0) break;
    if (c == '\r' || c == '\n') continue;
    line += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  StopWithMessage(TStopReason::BootFailed, line.empty() ? std::string(host_text::MsgBootFailed) : line);
}

uint8_t TMachine::BiosDispatch(uint16_t address) {
  Platform.ProcessMessages();

  int k = State.L / 3 - 1;
  // The vector's own addresses: BOOT (entry 0) ends a program as WBOOT does.
  if (const int entry = BiosEntryOf(address); entry >= 0) k = entry == 0 ? Wboot : entry - 1;
  // A CP/M program ends with JP 0000h, which leads to WBOOT through JP FF03h
  // with whatever L happens to hold.
  if (address == WarmBootEntry) k = Wboot;
  // Any other service ends a run of CONST polls.
  if (k != Const) {
    EmptyConstPolls = 0;
    Pacing.OtherService();
  }

  switch (k) {
    case Wboot:
      WarmBoot(TStopReason::WarmBoot, /*throughVector=*/false);
      break;
    case Const:
      Output.DebugOut(host_text::DebugConst);
      if (PollConsole(TightConstPoll())) {
        // A key ends the wait: the program has something to do.
        Pacing.OtherService();
        State.A = 0xFF;
        State.Flags[FlagZ] = 0;
      } else {
        State.A = 0x00;
        State.Flags[FlagZ] = 1;
      }
      break;
    case Conin:
      Output.DebugOut(host_text::DebugConin);
      CRT.SetFocus();
      if (KeyWaitEnded()) return State.A;
      State.A = CRT.GetKey();
      State.Flags[FlagZ] = State.A == 0 ? 1 : 0;
      break;
    case Conout: {
      const char c = static_cast<char>(State.C);
      ConsoleOutput(std::string_view(&c, 1));
      TerminalWrite(Terminal, CRT, Output, State.C);
      break;
    }
    case List:
      Output.DebugOutAlways(host_text::DebugList);
      if (OnListOutput) OnListOutput(State.C);
      State.A = 0;
      break;
    case Listst:
      // The printer (a host file, or nothing) always takes a character.
      State.A = 0xFF;
      break;
    case Sectran:
      // No disc here is skewed for the program: sector n is n.
      State.HL = State.BC;
      return State.A;
    case Punch:
      Output.DebugOutAlways(host_text::DebugPunch);
      break;
    case Reader:
      Output.DebugOutAlways(host_text::DebugReader);
      break;
    case Home:
      Output.DebugOutAlways(host_text::DebugHome);
      CurrentTrack = 0;
      break;
    case Seldsk: {
      // A folder drive (with no image there) has CP/M's disc parameter
      // header, which leads to the folder disc's parameters: the BIOS cannot
      // read its sectors, but a program that looks at its size finds it.
      if (State.C < CpmDriveCount && BdosFiles.Folders[State.C].Attached() &&
          (State.C >= DiscDriveCount || DiscDrives[State.C].ImagePath.empty())) {
        PutFolderDiscHeader();
        State.HL = FolderDphAddress;
        State.A = 0;
        State.B = State.H;
        return 0;
      }
      // SELDSK has its own return registers: HL = 0100h (a success mark, no
      // disc parameter header exists), B = H, or HL = 0 on failure.
      uint8_t result = SelectDisk(State.C);
      State.A = result;
      if (result == 0) {
        State.H = 0x01;
        State.L = State.A;
        State.B = State.H;
      } else {
        State.HL = 0;
      }
      return result;
    }
    case Settrk:
      CurrentTrack = State.C;  // B is ignored: tracks fit in a byte
      Output.DebugOut(host_text::DebugSetTrack + HexByte(State.C));
      State.A = 0;
      break;
    case Setsec:
      CurrentSector = State.C;
      Output.DebugOut(host_text::DebugSetSector + HexByte(State.C));
      State.A = 0;
      break;
    case Setdma:
      DmaAddress = State.BC;
      Output.DebugOut(host_text::DebugSetDma + HexWord(State.BC));
      State.A = 0;
      break;
    case Read:
      State.A = ReadSector();
      break;
    case Write:
      State.A = WriteSector();
      break;
    default: {
      std::string line = host_text::DebugBiosUnimplemented + HexByte(State.L);
      line += host_text::DebugBiosUnimplementedSP + HexWord(State.SP);
      line += host_text::DebugBiosUnimplementedA + HexWord(State.A);
      line += host_text::DebugBiosUnimplementedAddress + HexWord(address);
      Output.DebugOut(line);
      std::string text = host_text::MsgBiosUnimplemented + HexByte(State.L);
      text += host_text::MsgBiosUnimplementedAddress + HexWord(address);
      text += host_text::MsgBiosUnimplementedSP + HexWord(State.SP);
      StopAndTell(TStopReason::UnimplementedBios, text);
      break;
    }
  }

  // The CP/M return convention, A = L and B = H, for every function.
  const uint8_t result = State.A;
  State.B = State.H;
  State.L = State.A;
  return result;
}

void TMachine::PutFolderDiscHeader() {
  // The parameters themselves are the BDOS's (function 31 writes them).
  BdosFiles.Call(31, 0, Z80Memory);
  BeforeHostWrite();
  const uint16_t words[8] = {0x0000, 0x0000, 0x0000, 0x0000, FolderDirBufAddress, FolderDpbAddress, 0x0000,
                             FolderAlvAddress};
  for (int k = 0; k < 8; ++k) {
    Z80Memory[uint16_t(FolderDphAddress + 2 * k)] = static_cast<uint8_t>(words[k]);
    Z80Memory[uint16_t(FolderDphAddress + 2 * k + 1)] = static_cast<uint8_t>(words[k] >> 8);
  }
}
