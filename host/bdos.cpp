// The BDOS console functions, performed natively on the opcode fetch at 0005h.
// They write to the terminal pane directly, without the terminal emulation,
// and copy what they print to the trace page.
#include <string>
#include <string_view>

#include "host/host_texts.h"
#include "host/machine.h"
#include "ui/text.h"

namespace {

// A string for function 9 with no "$" in memory would run for ever; one pass
// over the whole memory is as long as any string can be.
constexpr uint32_t MaxStringLength = 65536;

// Functions 2 and 9: raw to the output tap, then character by character to
// the terminal pane and the trace page.
void WriteConsole(TMachine& m, std::string_view text) {
  m.ConsoleOutput(text);
  for (char ch : text) {
    const uint8_t c = static_cast<uint8_t>(ch);
    m.CRT.WriteChar(c);
    m.Output.TraceOut(c);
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
      if (OnKeyWanted && !CRT.KeyAvailable()) {
        OnKeyWanted(true);
        if (!State.Running && !CRT.KeyAvailable()) {
          KeyWaitAbandoned = true;
          break;
        }
      }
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
