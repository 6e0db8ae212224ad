// The BDOS console functions, performed natively on the opcode fetch at 0005h.
// They write to the terminal pane directly, without the terminal emulation,
// and copy what they print to the trace page.
#include <string>

#include "host/host_texts.h"
#include "host/machine.h"
#include "ui/text.h"

namespace {

// A string for function 9 with no "$" in memory would run for ever; one pass
// over the whole memory is as long as any string can be.
constexpr uint32_t MaxStringLength = 65536;

}  // namespace

void TMachine::BdosDispatch() {
  switch (State.C) {
    case 0:  // system reset
      Platform.ShowMessage(host_text::MsgBdosSystemReset);
      StopReason = TStopReason::SystemReset;
      State.Running = 0;
      break;
    case 1:  // console input, not echoed
      CRT.SetFocus();
      State.A = CRT.GetKey();
      State.L = State.A;
      break;
    case 2: {  // console output
      const uint8_t c = State.E;
      const char ch = static_cast<char>(c);
      ConsoleOutput(std::string_view(&ch, 1));
      CRT.WriteChar(c);
      Output.TraceOut(c);
      break;
    }
    case 9: {  // print string up to "$"
      std::string text;
      for (uint32_t i = 0; i < MaxStringLength; ++i) {
        uint8_t c = Z80Memory[static_cast<uint16_t>(State.DE + i)];
        if (c == '$') break;
        text += static_cast<char>(c);
      }
      ConsoleOutput(text);
      for (char ch : text) {
        const uint8_t c = static_cast<uint8_t>(ch);
        CRT.WriteChar(c);
        Output.TraceOut(c);
      }
      break;
    }
    default:
      Platform.ShowMessage(host_text::MsgBdosUnhandled + HexByte(State.C));
      StopReason = TStopReason::UnimplementedBdos;
      State.Running = 0;
      break;
  }
}
