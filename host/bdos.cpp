// The BDOS, performed natively on the opcode fetch at 0005h. With no folder
// drive attached it serves the console functions 0, 1, 2 and 9 and stops at
// any other; with a folder drive (host/bdos_files.h) it serves all of CP/M
// 2.2's, the file functions through the folders, answers A = 00h, HL =
// 0000h to a function it does not know, as CP/M 2.2's BDOS does, and CP/M
// 3's 108 (the program's return code). Console output goes to the terminal
// pane directly, without the terminal emulation, and is copied to the trace
// page. The console functions are CP/M 2.2's own: 1 echoes what it reads,
// 2 and 9 expand TAB to the next multiple of 8 columns, and the column they
// count is where 10's line editing goes back to.
#include <string>
#include <set>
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

// The column after c is written at column, as CP/M's BDOS counts it: DEL
// moves nothing, a graphic character one on, backspace one back (not past
// 0), LF to 0, any other control character nothing.
uint8_t ColumnAfter(uint8_t column, uint8_t c) {
  if (c == Delete) return column;
  if (c >= ' ') return static_cast<uint8_t>(column + 1);
  if (column == 0) return 0;
  if (c == Backspace) return static_cast<uint8_t>(column - 1);
  if (c == LineFeed) return 0;
  return column;
}

// CP/M's echoc: whether function 1 echoes the key, and ctlout prints it as
// it is (a graphic character, CR, LF, TAB, backspace) rather than as ^X.
bool PrintsAsItIs(uint8_t c) { return c >= ' ' || c == Return || c == LineFeed || c == Tab || c == Backspace; }

// The text CP/M's tabout writes for c, from column on (column moved on).
void TabOut(uint8_t& column, uint8_t c, std::string& out) {
  if (c != Tab) {
    out += static_cast<char>(c);
    column = ColumnAfter(column, c);
    return;
  }
  do {
    out += ' ';
    column = ColumnAfter(column, ' ');
  } while ((column & 7) != 0);
}

// The text CP/M's ctlout writes for c: a control character as '^' and its
// letter, the rest as tabout writes it.
void CtlOut(uint8_t& column, uint8_t c, std::string& out) {
  if (!PrintsAsItIs(c)) {
    TabOut(column, '^', out);
    c = static_cast<uint8_t>(c | 0x40);
  }
  TabOut(column, c, out);
}

}  // namespace

void TMachine::BdosCharOut(uint8_t c) {
  std::string out;
  TabOut(ConsoleColumn, c, out);
  WriteConsole(*this, out);
}

void TMachine::BdosTextOut(std::string_view text) {
  std::string out;
  for (char c : text) TabOut(ConsoleColumn, static_cast<uint8_t>(c), out);
  WriteConsole(*this, out);
}

void TMachine::BdosCtlOut(uint8_t c) {
  std::string out;
  CtlOut(ConsoleColumn, c, out);
  WriteConsole(*this, out);
}

void TMachine::WarmBoot(TStopReason reason, bool throughVector) {
  // The program is over: its files are written whatever comes next (the
  // prompt, the end of the run, or a program's own warm boot routine).
  BdosFiles.Flush();
  // The BDOS reaches the warm boot through the BIOS's vector: a program
  // that put its own JP at WBOOT (XSUB) gets it.
  if (throughVector && BiosEntryPatched(Z80Memory, WarmBootEntry)) {
    RedirectPC(WarmBootEntry);
    return;
  }
  if (OnWarmBoot) {
    OnWarmBoot(reason);
    return;
  }
  StopAndTell(reason, reason == TStopReason::SystemReset ? host_text::MsgBdosSystemReset : host_text::MsgWarmBoot);
}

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
      WarmBoot(TStopReason::SystemReset);
      break;
    case 1: {  // console input, echoed as CP/M echoes it
      CRT.SetFocus();
      if (KeyWaitEnded()) break;
      const uint8_t key = CRT.GetKey();
      if (PrintsAsItIs(key)) BdosCharOut(key);
      State.A = key;
      State.L = State.A;
      break;
    }
    case 2:  // console output
      BdosCharOut(State.E);
      break;
    case 9: {  // print string up to "$"
      std::string text;
      for (uint32_t i = 0; i < MaxStringLength; ++i) {
        uint8_t c = Z80Memory[static_cast<uint16_t>(State.DE + i)];
        if (c == '$') break;
        TabOut(ConsoleColumn, c, text);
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

void TMachine::ListOutput(uint8_t c) {
  Output.DebugOut(host_text::DebugList);
  if (OnListOutput) OnListOutput(c);
}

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
  ConsoleColumn = 0;
  Output.DebugOutAlways(text);
  // At the command processor's prompt, CP/M's error ends the program, not
  // the run.
  if (OnWarmBoot) {
    WarmBoot(TStopReason::BdosError);
    return;
  }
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
    case 10:  // read console buffer, with CP/M's line editing
      if (!ReadConsoleBuffer(State.DE)) return;
      if (!State.Running || Redirected) return;
      break;
    case 108:  // CP/M 3: get (E = FFh) or set the program's return code
      if (State.E == 0xFF) {
        result = ReturnCode;
      } else {
        ReturnCode = State.DE;
        ReturnCodeSet = true;
      }
      break;
    default: {
      if (function > 40) {
        // Not CP/M 2.2's: its BDOS answers 0 (a program that asks for CP/M
        // 3's functions on 2.2 goes by that).
        const std::string line =
            host_text::BdosDebug + (host_text::BdosNotCpm22 + std::to_string(function)) + host_text::BdosNotCpm22Zero;
        if (UnknownBdosSaid.insert(function).second) Output.DebugOutAlways(line);
        result = 0;
        break;
      }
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

bool TMachine::ReadConsoleBuffer(uint16_t buffer) {
  const size_t most = Z80Memory[buffer];
  std::string line;
  if (LineTypedKept && LineTypedAt == buffer) {
    line = LineTyped;
  } else {
    // The column the line starts at: ^X, ^U and ^R come back to it.
    LineStartColumn = ConsoleColumn;
  }
  LineTypedKept = false;
  CRT.SetFocus();
  // '#', a new line and blanks up to the line's start (CP/M's crlfp).
  auto newLine = [&](std::string& out) {
    TabOut(ConsoleColumn, '#', out);
    TabOut(ConsoleColumn, Return, out);
    TabOut(ConsoleColumn, LineFeed, out);
    while (ConsoleColumn < LineStartColumn) TabOut(ConsoleColumn, ' ', out);
  };
  for (;;) {
    if (line.size() >= most) break;  // a full buffer ends the line
    if (KeyWaitEnded()) {
      LineTyped = line;
      LineTypedAt = buffer;
      LineTypedKept = true;
      return false;
    }
    const uint8_t key = CRT.GetKey() & 0x7F;
    if (key == Return || key == LineFeed) break;
    std::string out;
    // DEL erases as backspace does (the BDOS of the CP/M 2.2 system disc
    // does so rather than echo the character it takes off).
    if (key == Backspace || key == Delete) {
      if (line.empty()) continue;
      line.pop_back();
      // Back over as many columns as the last character took: the line
      // as it stands now, counted from its start.
      uint8_t column = LineStartColumn;
      std::string unused;
      for (char c : line) CtlOut(column, static_cast<uint8_t>(c), unused);
      for (int k = ConsoleColumn - column; k > 0; --k) out += "\b \b";
      if (column < ConsoleColumn) ConsoleColumn = column;
    } else if (key == CtrlE) {
      TabOut(ConsoleColumn, Return, out);
      TabOut(ConsoleColumn, LineFeed, out);
      LineStartColumn = 0;
    } else if (key == CtrlP) {
      PrinterEcho = !PrinterEcho;
    } else if (key == CtrlX) {
      while (ConsoleColumn > LineStartColumn) {
        --ConsoleColumn;
        out += "\b \b";
      }
      line.clear();
    } else if (key == CtrlU) {
      newLine(out);
      line.clear();
    } else if (key == CtrlR) {
      newLine(out);
      for (char c : line) CtlOut(ConsoleColumn, static_cast<uint8_t>(c), out);
    } else {
      line += static_cast<char>(key);
      CtlOut(ConsoleColumn, key, out);
      if (key == CtrlC && line.size() == 1) {
        // ^C first on the line: CP/M's warm boot.
        WriteConsole(*this, out);
        WarmBoot(TStopReason::WarmBoot);
        return true;
      }
    }
    if (!out.empty()) WriteConsole(*this, out);
  }
  // The count and the text; the CR that ended the line is echoed, not kept.
  BeforeHostWrite();
  Z80Memory[uint16_t(buffer + 1)] = static_cast<uint8_t>(line.size());
  for (size_t k = 0; k < line.size(); ++k) Z80Memory[uint16_t(buffer + 2 + k)] = static_cast<uint8_t>(line[k]);
  BdosCharOut(Return);
  return true;
}
