// The BDOS console functions, performed natively on the opcode fetch at 0005h.
// They write to the terminal pane directly, without the terminal emulation,
// and copy what they print to the trace page.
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
    if (m.WindowAttached && at + piece.size() < text.size()) {
      m.Platform.LetMessagesRun();
      if (!m.State.Running) break;
    }
  }
}

}  // namespace

void TMachine::BdosDispatch() {
  EmptyConstPolls = 0;
  switch (State.C) {
    case 0:  // system reset
      Platform.ShowMessage(host_text::MsgBdosSystemReset);
      StopReason = TStopReason::SystemReset;
      State.Running = 0;
      break;
    case 1:  // console input, not echoed
      CRT.SetFocus();
      if (KeyWaitEnded()) break;
      State.A = CRT.GetKey();
      State.L = State.A;
      break;
    case 2: {  // console output
      const char ch = static_cast<char>(State.E);
      WriteConsole(*this, std::string_view(&ch, 1));
      break;
    }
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
      Platform.ShowMessage(host_text::MsgBdosUnhandled + HexByte(State.C));
      StopReason = TStopReason::UnimplementedBdos;
      State.Running = 0;
      break;
  }
}
