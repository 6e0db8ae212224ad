// The BDOS, performed natively on the opcode fetch at 0005h. With no folder
// drive attached it serves the console functions 0, 1, 2 and 9 and stops at
// any other; with a folder drive (host/bdos_files.h) it serves all of CP/M
// 2.2's, the file functions through the folders. Console output goes to
// the terminal pane directly, without the terminal emulation, and is copied
// to the trace page.
#include <string>
#include <string_view>

#include "host/host_texts.h"
#include "host/machine.h"
#include "text/text.h"

namespace {

// A string for function 9 with no "$" in memory would run for ever; one pass
// over the whole memory is as long as any string can be.
constexpr uint32_t MaxStringLength = 65536;

// Output goes out in pieces of this many characters: between two pieces of a
// long string the window's messages run, so that Stop (and the rest of the
// window) answers while a program prints a long text in one call.
constexpr size_t OutputPiece = 256;

// Functions 2 and 9: each piece raw to the output tap, then to the terminal
// pane character by character and to the trace page in one go. A stop asked
// for during the output ends it: the rest of the string is not printed.
void WriteConsole(TMachine& m, std::string_view text) {
  for (size_t at = 0; at < text.size(); at += OutputPiece) {
    const std::string_view piece = text.substr(at, OutputPiece);
    m.ConsoleOutput(piece);
    // A 7-bit terminal shows what it is sent without bit 7, here as through
    // the emulation (TTerminalState::SevenBit).
    const uint8_t mask = m.Terminal.SevenBit ? 0x7F : 0xFF;
    for (char ch : piece) m.CRT.WriteChar(static_cast<uint8_t>(ch) & mask);
    m.Output.TraceOutText(piece);
    m.TraceLineOpen = piece.back() != '\r' && piece.back() != '\n';
    if (m.PrinterEcho)
      for (char ch : piece) m.ListOutput(static_cast<uint8_t>(ch));
    if (m.WindowAttached && at + piece.size() < text.size()) {
      m.Platform.LetMessagesRun();
      if (!m.State.Running) break;
    }
  }
}

void WriteConsole(TMachine& m, char c) { WriteConsole(m, std::string_view(&c, 1)); }

// Keys BDOS 10 edits its line with.
constexpr uint8_t CtrlC = 0x03, CtrlE = 0x05, Backspace = 0x08, Tab = 0x09, LineFeed = 0x0A, Return = 0x0D,
                  CtrlP = 0x10, CtrlR = 0x12, CtrlU = 0x15, CtrlX = 0x18, Delete = 0x7F;

}  // namespace

void TMachine::BdosDispatch() {
  const uint8_t function = State.C;
  // A console status poll (11, or 6 asking for a key) is part of a loop of
  // polls; anything else ends one.
  const bool statusPoll = BdosFiles.Attached() && (function == 11 || (function == 6 && State.E == 0xFF));
  if (!statusPoll) {
    EmptyConstPolls = 0;
    Pacing.OtherService();
  }
  // A line of BDOS 10 given up is taken up again only by the same call.
  if (function != 10) LineTypedKept = false;
  switch (function) {
    case 0:  // system reset
      StopAndTell(TStopReason::SystemReset, host_text::MsgBdosSystemReset);
      break;
    case 1:  // console input, not echoed
      CRT.SetFocus();
      if (KeyWaitEnded()) break;
      State.A = CRT.GetKey();
      State.L = State.A;
      break;
    case 2:  // console output
      WriteConsole(*this, static_cast<char>(State.E));
      break;
    case 9: {  // print string up to "$"
      std::string text;
      for (uint32_t i = 0; i < MaxStringLength; ++i) {
        uint8_t c = Z80Memory[static_cast<uint16_t>(State.DE + i)];
        if (c == '$') break;
        text += static_cast<char>(c);
      }
      WriteConsole(*this, text);
      break;
    }
    default:
      if (BdosFiles.Attached()) {
        WholeBdos(function);
        break;
      }
      StopAndTell(TStopReason::UnimplementedBdos, host_text::MsgBdosUnhandled + HexByte(State.C));
      break;
  }
}

void TMachine::ListOutput(uint8_t /*c*/) { Output.DebugOut(host_text::DebugList); }

void TMachine::FileCallLine(const std::string& line) {
  if (Debugger) Debugger->OnFileCall(line);
  if (!Output.KeepTraceText && !Output.Listener) return;
  // The page makes each LF a line break of its own.
  std::string text;
  if (TraceLineOpen) text += '\n';
  text += line;
  text += '\n';
  Output.TraceOutText(text);
  TraceLineOpen = false;
}

void TMachine::BdosErrorStop(const TBdosResult& result) {
  std::string text = host_text::BdosErrOn;
  text += static_cast<char>('A' + result.ErrorDrive);
  text += ": " + BdosErrorText(result.Error);
  WriteConsole(*this, "\r\n" + text + "\r\n");
  Output.DebugOutAlways(text);
  StopAndTell(TStopReason::BdosError, host_text::MsgBdosError + text);
}

void TMachine::WholeBdos(uint8_t function) {
  uint16_t result = 0;
  switch (function) {
    case 3:  // reader input: there is no reader
      Output.DebugOut(host_text::DebugReader);
      result = 0x1A;
      break;
    case 4:  // punch output: nothing takes it
      Output.DebugOut(host_text::DebugPunch);
      break;
    case 5:  // list output
      ListOutput(State.E);
      break;
    case 6:  // direct console input (E = FFh: a key or 0, no wait) and output
      if (State.E != 0xFF) {
        WriteConsole(*this, static_cast<char>(State.E));
        break;
      }
      [[fallthrough]];
    case 11: {  // console status
      // A program that only polls for a key keeps real time and idles as it
      // does through the BIOS (PollConsole).
      const bool tight = TightConstPoll();
      const bool ready = PollConsole(tight) && (tight || !KeysTypedWhenAwaited);
      // A key handed over ends the wait: the program has something to do.
      if (ready) Pacing.OtherService();
      if (function == 11) result = ready ? 0xFF : 0x00;
      else result = ready ? CRT.GetKey() : 0x00;
      break;
    }
    case 7:  // get IOBYTE
      result = Z80Memory[0x0003];
      break;
    case 8:  // set IOBYTE
      BeforeHostWrite();
      Z80Memory[0x0003] = State.E;
      break;
    case 10: {  // read console buffer, with CP/M's line editing
      const uint16_t buffer = State.DE;
      const size_t most = Z80Memory[buffer];
      std::string line;
      if (LineTypedKept && LineTypedAt == buffer) line = LineTyped;
      LineTypedKept = false;
      CRT.SetFocus();
      for (;;) {
        if (line.size() >= most) break;  // a full buffer ends the line
        if (KeyWaitEnded()) {
          LineTyped = line;
          LineTypedAt = buffer;
          LineTypedKept = true;
          return;
        }
        const uint8_t key = CRT.GetKey();
        if (key == Return || key == LineFeed) break;
        if (key == CtrlC && line.empty()) {
          // ^C first on the line: CP/M's warm boot, the end of the program.
          WriteConsole(*this, "^C");
          StopAndTell(TStopReason::WarmBoot, host_text::MsgWarmBoot);
          return;
        }
        if (key == Backspace || key == Delete) {
          if (!line.empty()) {
            const bool control = static_cast<uint8_t>(line.back()) < ' ' && line.back() != Tab;
            line.pop_back();
            WriteConsole(*this, control ? "\b\b  \b\b" : "\b \b");
          }
        } else if (key == CtrlX) {
          for (size_t k = line.size(); k > 0; --k) WriteConsole(*this, "\b \b");
          line.clear();
        } else if (key == CtrlU) {
          WriteConsole(*this, "#\r\n");
          line.clear();
        } else if (key == CtrlR) {
          std::string again = "#\r\n";
          for (char c : line) {
            if (static_cast<uint8_t>(c) < ' ' && c != Tab) again += std::string("^") + char(c + '@');
            else again += c;
          }
          WriteConsole(*this, again);
        } else if (key == CtrlE) {
          WriteConsole(*this, "\r\n");
        } else if (key == CtrlP) {
          PrinterEcho = !PrinterEcho;
        } else {
          line += static_cast<char>(key);
          if (key < ' ' && key != Tab) WriteConsole(*this, std::string("^") + char(key + '@'));
          else WriteConsole(*this, static_cast<char>(key));
        }
      }
      // The count and the text; the CR that ended the line is echoed, not kept.
      BeforeHostWrite();
      Z80Memory[uint16_t(buffer + 1)] = static_cast<uint8_t>(line.size());
      for (size_t k = 0; k < line.size(); ++k) Z80Memory[uint16_t(buffer + 2 + k)] = static_cast<uint8_t>(line[k]);
      WriteConsole(*this, '\r');
      break;
    }
    default: {
      uint16_t images = 0;
      for (int d = 0; d < DiscDriveCount; ++d)
        if (!DiscDrives[d].ImagePath.empty()) images = uint16_t(images | (1u << d));
      BdosFiles.ImageDrives = images;
      const TBdosResult answer = BdosFiles.Call(function, State.DE, Z80Memory);
      if (answer.Error != TBdosError::None) {
        BdosErrorStop(answer);
        return;
      }
      result = answer.HL;
      break;
    }
  }
  // A byte result in A and L, a word in HL; A = L and B = H either way.
  State.HL = result;
  State.A = State.L;
  State.B = State.H;
}
