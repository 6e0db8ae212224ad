#include "pdebug/pdebugger.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

#include "host/machine.h"
#include "pdebug/pcode.h"

namespace {

uint16_t Word(const std::array<uint8_t, 65536>& m, unsigned address) {
  return uint16_t(m[address & 0xFFFF] | m[(address + 1) & 0xFFFF] << 8);
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool ParseNumber(std::string_view text, int& value, int most) {
  text = Trim(text);
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= 0 && value <= most;
}

}  // namespace

const pascal::TListingLine* TPDebugger::CurrentLine() const {
  if (!Source.Loaded || PMachine.Layout.Kind != TPSystemKind::I5 || !AtInstruction()) return nullptr;
  const TMachine& m = Debugger.Machine;
  const TPRegisters r = PMachine.Registers(m.Z80Memory, m.State);
  return Source.LineAt(r.Segment, r.Procedure, r.Offset);
}

std::vector<std::pair<TPascalVariable, std::string>> TPDebugger::Variables() {
  std::vector<std::pair<TPascalVariable, std::string>> out;
  if (!Source.Loaded || PMachine.Layout.Kind != TPSystemKind::I5 || !AtInstruction()) return out;
  const TMachine& m = Debugger.Machine;
  const TPRegisters r = PMachine.Registers(m.Z80Memory, m.State);
  // The data of the activation: offset 1 is the word after the record.
  const uint16_t dataBase = uint16_t(r.MP + 2 * (TPMachineLayout::MarkStackWords - 1));
  for (const TPascalVariable& v : ReadVariables(Source.Listing.Declarations(r.Segment, r.Procedure)))
    out.emplace_back(v, VariableValue(v, m.Z80Memory, dataBase));
  return out;
}

std::string TPDebugger::VariablesText() {
  if (!Source.Loaded) return "no listing: --plist FILE gives the compiler's listing\n";
  std::string out;
  for (const auto& [v, value] : Variables()) out += "  " + v.Name + ": " + v.Type + " = " + value + "\n";
  return out.empty() ? "the listing declares no variables here\n" : out;
}

std::string TPDebugger::StepLine(bool into) {
  std::string error;
  if (!Ready(error)) return error;
  if (!Source.Loaded) return "no listing: --plist FILE gives the compiler's listing";
  if (PMachine.Layout.Kind != TPSystemKind::I5) return "stepping by Pascal line needs the I.5 p-machine";
  const TMachine& m = Debugger.Machine;
  const uint16_t mpVar = PMachine.Layout.MPVar;
  const uint16_t mp = Word(m.Z80Memory, mpVar);
  const pascal::TListingLine* start = CurrentLine();
  const uint16_t startIPC = m.State.BC;
  Debugger.RunToWhen(
      PMachine.Layout.Dispatch,
      [this, mp, mpVar, start, startIPC, into] {
        const TMachine& mm = Debugger.Machine;
        const uint16_t now = Word(mm.Z80Memory, mpVar);
        if (now < mp && !into) return false;  // inside a call
        const TPRegisters r = PMachine.Registers(mm.Z80Memory, mm.State);
        const pascal::TListingLine* line = Source.LineAt(r.Segment, r.Procedure, r.Offset);
        if (line == nullptr) return now > mp;  // out of the program's code: stop where it returned
        if (line != start) return r.Offset == line->Offset || now != mp;
        // The same line again (a loop of one line): at its start only.
        return r.Offset == line->Offset && mm.State.BC != startIPC;
      },
      [this] { return StopText(); });
  return "";
}

TPRegisters TPDebugger::ErrorPlace() const {
  const TMachine& m = Debugger.Machine;
  TPRegisters r = PMachine.Registers(m.Z80Memory, m.State);
  // The IPC kept is past the opcode of the instruction that failed; the
  // system's message names that offset (I#).
  r.IPC = Word(m.Z80Memory, PMachine.Layout.ErrorAtVar);
  r.Offset = int(uint16_t(r.IPC - r.Entry));
  return r;
}

std::string TPDebugger::BreakAtErrors(int& id) {
  id = 0;
  std::string error;
  if (!Ready(error)) return error;
  if (PMachine.Layout.ErrorIPC == 0) return "breaking at run-time errors needs the I.5 p-machine";
  const uint16_t errorIPC = PMachine.Layout.ErrorIPC;
  auto idHolder = std::make_shared<int>(0);
  id = Debugger.AddPredicateBreakpoint(
      PMachine.Layout.Dispatch,
      [this, errorIPC, idHolder] {
        const TMachine& m = Debugger.Machine;
        if (m.State.BC != errorIPC) return false;
        const TPRegisters r = ErrorPlace();
        std::string text = "Status: run-time error " + std::to_string(m.Z80Memory[PMachine.Layout.ErrorNumberVar]);
        const std::string place = "S# " + std::to_string(r.Segment) + ", P# " + std::to_string(r.Procedure) +
                                  ", I# " + std::to_string(r.Offset);
        if (const pascal::TListingLine* line = Source.LineAt(r.Segment, r.Procedure, r.Offset - 1))
          text += " at line " + std::to_string(line->Number) + " (" + place + ")";
        else
          text += " at " + place;
        if (TCodeBreakpoint* b = Debugger.FindBreakpoint(*idHolder)) b->Label = text;
        return true;
      },
      "Status: run-time error");
  *idHolder = id;
  return "";
}

std::string TPDebugger::StepBack(bool byLine) {
  std::string error;
  if (!Ready(error)) return error;
  if (Debugger.HistoryCapacity() == 0) return "no history: --history N keeps the instructions to go back over";
  if (byLine && !Source.Loaded) return "no listing: --plist FILE gives the compiler's listing";
  const pascal::TListingLine* start = byLine ? CurrentLine() : nullptr;
  // Each instruction stepped back over would be told: only the last is.
  auto told = std::move(Debugger.OnStop);
  Debugger.OnStop = nullptr;
  bool moved = false, there = false;
  while (Debugger.StepBack()) {
    moved = true;
    if (!AtInstruction()) continue;
    if (!byLine) {
      there = true;
      break;
    }
    const pascal::TListingLine* line = CurrentLine();
    const TMachine& m = Debugger.Machine;
    if (line != nullptr && line != start &&
        PMachine.Registers(m.Z80Memory, m.State).Offset == line->Offset) {
      there = true;
      break;
    }
  }
  Debugger.OnStop = std::move(told);
  if (moved && Debugger.OnStop) Debugger.OnStop(Debugger.LastStop);
  if (there) return "";
  return moved ? "the history ends here" : "no history to step back into";
}

std::string TPDebugger::BreakAtLine(int number, int& id) {
  id = 0;
  std::string error;
  if (!Ready(error)) return error;
  if (!Source.Loaded) return "no listing: --plist FILE gives the compiler's listing";
  if (PMachine.Layout.Kind != TPSystemKind::I5) return "breaking at a Pascal line needs the I.5 p-machine";
  const pascal::TListingLine* line = Source.CodeLine(number);
  if (line == nullptr) return "line " + std::to_string(number) + " has no code in the listing";
  const TPMachineLayout layout = PMachine.Layout;
  const int segment = line->Segment, procedure = line->Procedure, offset = line->Offset;
  id = Debugger.AddPredicateBreakpoint(
      layout.Dispatch,
      [this, layout, segment, procedure, offset] {
        const TMachine& m = Debugger.Machine;
        const uint16_t jtab = Word(m.Z80Memory, layout.JTABVar);
        if (m.Z80Memory[jtab] != procedure) return false;
        if (m.Z80Memory[Word(m.Z80Memory, layout.SEGVar)] != segment) return false;
        const uint16_t at = uint16_t(jtab - 2);
        return m.State.BC == uint16_t(at - Word(m.Z80Memory, at) + offset);
      },
      "Status: breakpoint at line " + std::to_string(number));
  return "";
}

const char TPDebugger::HelpText[] =
    "p-machine (UCSD p-System):\n"
    "  p, pm            registers, p-code at IPC, call chain, stack top\n"
    "  pd [N]           N p-code instructions from IPC (default 10)\n"
    "  pt, pbt          the p-machine's call chain\n"
    "  pstack [N]       the top N words of the evaluation stack (default 8)\n"
    "  ps               one p-code instruction\n"
    "  pn               one p-code instruction, over a call\n"
    "  po               out of the current procedure\n"
    "  pb SEG:PROC      break at the entry of procedure PROC of segment SEG\n"
    "  pb LINE          break at a Pascal line (with --plist)\n"
    "  pb error         break at a run-time error\n"
    "  pl, pi           to the next Pascal line, over or into calls (with --plist)\n"
    "  pv               the procedure's variables by name (with --plist)\n"
    "  pback, plback    back one p-code instruction, or to the previous line's start\n"
    "                   (with --history N)\n";

TPDebugger::~TPDebugger() {
  CloseTrace();
  for (int id : WaitIds_) Debugger.Remove(id);
}

bool TPDebugger::Ready(std::string& error) {
  const auto& memory = Debugger.Machine.Z80Memory;
  if (PMachine.Found()) {
    // Still the same interpreter there?
    TPMachineLayout again;
    std::string why;
    if (FindPMachine(memory, again, why) && again.Dispatch == PMachine.Layout.Dispatch) return true;
  }
  if (PMachine.Find(memory)) return true;
  error = PMachine.Why;
  return false;
}

bool TPDebugger::AtInstruction() const { return PMachine.AtInstruction(Debugger.Machine.State); }

std::string TPDebugger::StackText(size_t words) {
  const TMachine& m = Debugger.Machine;
  std::string out;
  char item[16];
  for (uint16_t w : PMachine.StackTop(m.Z80Memory, m.State, words)) {
    std::snprintf(item, sizeof item, "%04X ", w);
    out += item;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

std::string TPDebugger::CallChainText() {
  const TMachine& m = Debugger.Machine;
  std::string out;
  int depth = 0;
  for (const TPFrame& f : PMachine.CallChain(m.Z80Memory, m.State)) {
    // A caller's IPC is after its call: the call is in the line before it.
    const int offset = depth == 0 ? f.Offset : f.Offset - 1;
    out += "  #" + std::to_string(depth++) + " " + PFrameText(f);
    if (const pascal::TListingLine* line = Source.LineAt(f.Segment, f.Procedure, offset))
      out += "  line " + std::to_string(line->Number);
    out += "\n";
  }
  return out;
}

std::string TPDebugger::View() {
  std::string error;
  if (!Ready(error)) return error + "\n";
  const TMachine& m = Debugger.Machine;
  char where[8];
  std::snprintf(where, sizeof where, "%04X", PMachine.Layout.Dispatch);
  if (!AtInstruction())
    return std::string("p-machine: the interpreter is inside an instruction (its fetch is at $") + where +
           "); ps goes to the next one\n";
  const TPRegisters r = PMachine.Registers(m.Z80Memory, m.State);
  std::string out = PRegistersText(r) + "\n";
  if (const pascal::TListingLine* line = CurrentLine())
    out += "line " + std::to_string(line->Number) + ": " + line->Text + "\n";
  out += PCodeListing(m.Z80Memory, r, 6);
  out += "Call chain:\n" + CallChainText();
  out += "Stack: " + StackText(8) + "\n";
  return out;
}

std::string TPDebugger::StopText() const {
  const TMachine& m = Debugger.Machine;
  const TPRegisters r = PMachine.Registers(m.Z80Memory, m.State);
  if (r.Segment < 0) {
    char text[40];
    std::snprintf(text, sizeof text, "Status: p-code at IPC $%04X", r.IPC);
    return text;
  }
  if (Source.Loaded)
    if (const pascal::TListingLine* line = Source.LineAt(r.Segment, r.Procedure, r.Offset); line && line->Offset == r.Offset)
      return "Status: at line " + std::to_string(line->Number) + " (S# " + std::to_string(r.Segment) + ", P# " +
             std::to_string(r.Procedure) + ", I# " + std::to_string(r.Offset) + ")";
  return "Status: p-code S# " + std::to_string(r.Segment) + ", P# " + std::to_string(r.Procedure) + ", I# " +
         std::to_string(r.Offset);
}

std::string TPDebugger::StepInstruction() {
  std::string error;
  if (!Ready(error)) return error;
  Debugger.RunToWhen(PMachine.Layout.Dispatch, nullptr, [this] { return StopText(); });
  return "";
}

std::string TPDebugger::StepOver() {
  std::string error;
  if (!Ready(error)) return error;
  // The next instruction whose activation record is this one or one further
  // out: a call's whole run is passed over, a return (or an exit of several
  // procedures) stops in the caller. Records lie ever lower in memory the
  // deeper the call.
  const uint16_t mpVar = PMachine.Layout.MPVar;
  const uint16_t mp = Word(Debugger.Machine.Z80Memory, mpVar);
  Debugger.RunToWhen(
      PMachine.Layout.Dispatch, [this, mp, mpVar] { return Word(Debugger.Machine.Z80Memory, mpVar) >= mp; },
      [this] { return StopText(); });
  return "";
}

std::string TPDebugger::StepOut() {
  std::string error;
  if (!Ready(error)) return error;
  const TMachine& m = Debugger.Machine;
  const uint16_t mpVar = PMachine.Layout.MPVar;
  const uint16_t mp = Word(m.Z80Memory, mpVar);
  const uint16_t caller = Word(m.Z80Memory, uint16_t(mp + 2));
  if (caller <= mp) return "p-machine: the outermost procedure has no caller to return to";
  // The first instruction in an activation further out than this one.
  Debugger.RunToWhen(
      PMachine.Layout.Dispatch, [this, mp, mpVar] { return Word(Debugger.Machine.Z80Memory, mpVar) > mp; },
      [this] { return StopText(); });
  return "";
}

std::string TPDebugger::BreakAtProcedure(int segment, int procedure, int& id) {
  id = 0;
  std::string error;
  if (!Ready(error)) return error;
  const TPMachineLayout layout = PMachine.Layout;
  if (layout.Kind != TPSystemKind::I5) return "breaking at a procedure's entry needs the I.5 p-machine";
  const std::string label = "Status: p-code breakpoint at S# " + std::to_string(segment) + ", P# " +
                            std::to_string(procedure);
  id = Debugger.AddPredicateBreakpoint(
      layout.Dispatch,
      [this, layout, segment, procedure] {
        const TMachine& m = Debugger.Machine;
        const uint16_t jtab = Word(m.Z80Memory, layout.JTABVar);
        if (m.Z80Memory[jtab] != procedure) return false;
        if (m.Z80Memory[Word(m.Z80Memory, layout.SEGVar)] != segment) return false;
        const uint16_t at = uint16_t(jtab - 2);
        return m.State.BC == uint16_t(at - Word(m.Z80Memory, at));
      },
      label);
  return "";
}

std::string ParseProcedureNumbers(std::string_view text, int& segment, int& procedure) {
  text = Trim(text);
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || !ParseNumber(text.substr(0, colon), segment, 255) ||
      !ParseNumber(text.substr(colon + 1), procedure, 255))
    return "expected SEG:PROC, a segment and a procedure number from 0 to 255";
  return {};
}

std::string TPDebugger::BreakAtProcedureText(std::string_view text, int& id) {
  id = 0;
  int segment = 0, procedure = 0;
  if (std::string error = ParseProcedureNumbers(text, segment, procedure); !error.empty()) return error;
  return BreakAtProcedure(segment, procedure, id);
}

std::string TPDebugger::WhereText() {
  const TMachine& m = Debugger.Machine;
  const TPRegisters r = PMachine.Registers(m.Z80Memory, m.State);
  std::string out = "p-machine: " + PRegistersText(r) + "\n";
  if (const pascal::TListingLine* line = CurrentLine())
    out += "line " + std::to_string(line->Number) + ": " + line->Text + "\n";
  return out + PCodeListing(m.Z80Memory, r, 1);
}

std::string TPDebugger::TraceLine(const std::array<uint8_t, 65536>& memory, const TPRegisters& r) {
  char head[96];
  std::snprintf(head, sizeof head, "S# %d, P# %d, I# %d  IPC=%04X SP=%04X MP=%04X  ", r.Segment, r.Procedure,
                r.Offset, r.IPC, r.SP, r.MP);
  return head + DecodePCode(memory, r.IPC, r.JTAB).Text + "\n";
}

bool TPDebugger::OpenTrace(const std::string& fileName, std::string& error) {
  CloseTrace();
  Trace_ = std::fopen(fileName.c_str(), "w");
  if (Trace_ == nullptr) {
    error = fileName + ": " + std::strerror(errno);
    return false;
  }
  WhenReady([this] { ArmTrace(); });
  return true;
}

void TPDebugger::WhenReady(std::function<void()> action) {
  std::string why;
  if (Ready(why)) {
    action();
    return;
  }
  WhenReady_.push_back(std::move(action));
  if (!WaitIds_.empty()) {
    for (int id : WaitIds_) Debugger.SetEnabled(id, true);
    return;
  }
  for (uint16_t entry = 0xFF03; entry <= 0xFF33; entry = uint16_t(entry + 3)) {
    const int id = Debugger.AddPredicateBreakpoint(entry, [this] {
      std::string e;
      if (!WhenReady_.empty() && Ready(e)) {
        std::vector<std::function<void()>> actions;
        actions.swap(WhenReady_);
        for (auto& a : actions) a();
        for (int waiting : WaitIds_) Debugger.SetEnabled(waiting, false);
      }
      return false;
    }, "p-machine: waiting for the interpreter");
    if (TCodeBreakpoint* b = Debugger.FindBreakpoint(id)) {
      b->Log = true;
      b->Internal = true;
    }
    WaitIds_.push_back(id);
  }
}

void TPDebugger::ArmTrace() {
  if (Trace_ == nullptr || TraceId_ != 0) return;
  // A breakpoint at the fetch that never stops: it writes the line.
  TraceId_ = Debugger.AddPredicateBreakpoint(PMachine.Layout.Dispatch, [this] {
    const TMachine& m = Debugger.Machine;
    if (Trace_) {
      const std::string line = TraceLine(m.Z80Memory, PMachine.Registers(m.Z80Memory, m.State));
      std::fputs(line.c_str(), Trace_);
    }
    return false;
  }, "p-code trace");
  // Logpoints are passed over going back: the trace writes only forward.
  if (TCodeBreakpoint* b = Debugger.FindBreakpoint(TraceId_)) {
    b->Log = true;
    b->Internal = true;
  }
}

void TPDebugger::CloseTrace() {
  if (TraceId_ != 0) Debugger.Remove(TraceId_);
  TraceId_ = 0;

  if (Trace_) std::fclose(Trace_);
  Trace_ = nullptr;
}

std::string TPDebugger::Execute(std::string_view line, bool& handled, bool& resumed) {
  handled = false;
  resumed = false;
  line = Trim(line);
  const size_t blank = line.find(' ');
  const std::string_view command = line.substr(0, blank);
  const std::string_view rest = blank == std::string_view::npos ? std::string_view() : Trim(line.substr(blank));
  auto count = [&](int fallback) {
    int n = fallback;
    if (!rest.empty() && !ParseNumber(rest, n, 1000)) n = -1;
    return n;
  };
  if (command == "p" || command == "pm") {
    handled = true;
    return View();
  }
  if (command == "pd" || command == "pt" || command == "pbt" || command == "pstack") {
    handled = true;
    std::string error;
    if (!Ready(error)) return error + "\n";
    const int n = count(command == "pd" ? 10 : 8);
    if (n < 0) return "expected a count from 0 to 1000\n";
    if (command == "pstack") return "Stack: " + StackText(size_t(n)) + "\n";
    if (!AtInstruction()) return "p-machine: the interpreter is inside an instruction; ps goes to the next one\n";
    const TMachine& m = Debugger.Machine;
    if (command == "pd") return PCodeListing(m.Z80Memory, PMachine.Registers(m.Z80Memory, m.State), n);
    return CallChainText();
  }
  if (command == "pv") {
    handled = true;
    std::string error;
    if (!Ready(error)) return error + "\n";
    return VariablesText();
  }
  if (command == "pback" || command == "plback") {
    handled = true;
    const std::string error = StepBack(command == "plback");
    return error.empty() ? "" : error + "\n";
  }
  if (command == "pl" || command == "pi") {
    handled = true;
    const std::string error = StepLine(command == "pi");
    if (!error.empty()) return error + "\n";
    resumed = true;
    return "";
  }
  if (command == "ps" || command == "pn" || command == "po") {
    handled = true;
    const std::string error = command == "ps" ? StepInstruction() : command == "pn" ? StepOver() : StepOut();
    if (!error.empty()) return error + "\n";
    resumed = true;
    return "";
  }
  if (command == "pb") {
    handled = true;
    int id = 0;
    int line = 0;
    if (rest == "error") {
      const std::string error = BreakAtErrors(id);
      if (!error.empty()) return error + "\n";
      return "Breakpoint " + std::to_string(id) + " at run-time errors\n";
    }
    if (rest.find(':') == std::string_view::npos && ParseNumber(rest, line, 99999)) {
      const std::string error = BreakAtLine(line, id);
      if (!error.empty()) return error + "\n";
      return "Breakpoint " + std::to_string(id) + " at line " + std::to_string(line) + "\n";
    }
    const std::string error = BreakAtProcedureText(rest, id);
    if (!error.empty()) return error + "\n";
    return "Breakpoint " + std::to_string(id) + " at the entry of procedure " + std::string(rest) + "\n";
  }
  return "";
}
