#include "debug/monitor.h"

#include <cctype>
#include <cstdio>

#include "host/machine.h"
#include "host/run_control.h"
#include "listing/listing.h"
#include "text/text.h"

namespace {

constexpr char MonUnknown[] = "unknown command (h for help): ";
constexpr char MonNeedsAddress[] = "wants an address: ";
constexpr char MonNoEntry[] = "no breakpoint or watchpoint ";
constexpr char MonBadCount[] = "not a count: ";
constexpr char MonBreakSet[] = "breakpoint ";
constexpr char MonWatchSet[] = "watchpoint ";
constexpr char MonLogSet[] = "logpoint ";
constexpr char MonAt[] = " at $";
constexpr char MonNoneSet[] = "no breakpoints or watchpoints";
constexpr char MonHistoryEmpty[] = "no instructions in the history yet";
constexpr char MonNoHistory[] = "no history (start pz80-run with --history N)";
constexpr char ErrWatchKind[] = "a watch wants KIND:ADDR[-END][:COND], KIND one of r w rw in out io: ";
constexpr char ErrBreak[] = "a breakpoint wants ADDR[:COND]: ";
constexpr char ErrLog[] = "a logpoint wants ADDR:FORMAT: ";

constexpr char HelpText[] =
    "  s, step              one whole instruction\n"
    "  n, next              step over a CALL, CALL cc or RST\n"
    "  c, continue          run on to the next stop\n"
    "  o, out               run until the current routine returns\n"
    "  u, until ADDR        run to ADDR\n"
    "  r, regs              registers and flags\n"
    "  x ADDR [N]           N bytes of memory from ADDR (64)\n"
    "  d, dis [ADDR [N]]    N instructions from ADDR (PC, 10)\n"
    "  b, break ADDR[:COND] add a breakpoint\n"
    "  w, watch KIND:ADDR[-END][:COND]  add a watchpoint; KIND r w rw in out io\n"
    "  l, log ADDR:FORMAT   add a logpoint ({expression} in FORMAT)\n"
    "  del ID               remove a breakpoint or watchpoint\n"
    "  i, info              list breakpoints and watchpoints\n"
    "  back                 step back one instruction (needs --history)\n"
    "  rback                run back to the last stop (breakpoint or watched write)\n"
    "  hist [N]             the last N instructions of the history (10)\n"
    "  q, quit              end the program\n"
    "An empty line repeats step, next or back. ADDR: hexadecimal (0100, $0100,\n"
    "0x0100, 0100h; #256 is decimal), a symbol or an expression.\n";

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Splits at the first ':'; rest is empty when there is none.
void SplitColon(std::string_view text, std::string_view& first, std::string_view& rest, bool& hasRest) {
  const size_t colon = text.find(':');
  hasRest = colon != std::string_view::npos;
  first = Trim(text.substr(0, colon));
  rest = hasRest ? text.substr(colon + 1) : std::string_view{};
}

bool ParseCount(std::string_view text, int& count) {
  text = Trim(text);
  if (text.empty() || text.size() > 7) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  count = v;
  return true;
}

// KIND as the watch command takes it and the info command shows it.
struct TWatchKindName {
  const char* Name;
  TWatchKind Kind;
};
constexpr TWatchKindName WatchKindNames[] = {
    {"r", TWatchKind::Read},     {"w", TWatchKind::Write},    {"rw", TWatchKind::Access},
    {"in", TWatchKind::PortIn}, {"out", TWatchKind::PortOut}, {"io", TWatchKind::PortAccess},
};

const char* KindName(TWatchKind kind) {
  for (const TWatchKindName& k : WatchKindNames)
    if (k.Kind == kind) return k.Name;
  return "?";
}

}  // namespace

std::string AddBreakFromText(TDebugger& debugger, std::string_view text, int& id) {
  std::string_view address, condition;
  bool hasCondition = false;
  SplitColon(text, address, condition, hasCondition);
  uint16_t at = 0;
  TExprError error;
  if (address.empty()) return ErrBreak + std::string(text);
  if (!debugger.ParseAddress(address, at, error)) return std::string(address) + ": " + error.Message;
  if (std::string there = debugger.BreakpointThereAlready(at); !there.empty()) return std::string(address) + ": " + there;
  id = debugger.AddBreakpoint(at, condition, error);
  if (id == 0) return std::string(condition) + ": " + error.Message;
  return {};
}

std::string AddLogFromText(TDebugger& debugger, std::string_view text, int& id) {
  std::string_view address, format;
  bool hasFormat = false;
  SplitColon(text, address, format, hasFormat);
  uint16_t at = 0;
  TExprError error;
  if (address.empty() || !hasFormat) return ErrLog + std::string(text);
  if (!debugger.ParseAddress(address, at, error)) return std::string(address) + ": " + error.Message;
  id = debugger.AddLogpoint(at, format, "", error);
  if (id == 0) return std::string(format) + ": " + error.Message;
  return {};
}

std::string AddWatchFromText(TDebugger& debugger, std::string_view text, int& id) {
  std::string_view kindText, rest;
  bool hasRest = false;
  SplitColon(text, kindText, rest, hasRest);
  const TWatchKindName* named = nullptr;
  for (const TWatchKindName& k : WatchKindNames)
    if (kindText == k.Name) named = &k;
  if (!named) return ErrWatchKind + std::string(text);
  const TWatchKind kind = named->Kind;
  std::string_view range, condition;
  bool hasCondition = false;
  SplitColon(rest, range, condition, hasCondition);
  if (range.empty()) return ErrWatchKind + std::string(text);
  TExprError error;
  uint16_t first = 0, last = 0;
  // ADDR-END: the first '-' with an address on both sides splits the range;
  // without one the whole text is one address.
  bool found = false;
  for (size_t dash = range.find('-'); dash != std::string_view::npos && !found; dash = range.find('-', dash + 1)) {
    TExprError e1, e2;
    found = debugger.ParseAddress(range.substr(0, dash), first, e1) &&
            debugger.ParseAddress(range.substr(dash + 1), last, e2);
  }
  if (!found) {
    if (!debugger.ParseAddress(range, first, error)) return std::string(range) + ": " + error.Message;
    last = first;
  }
  const bool port = kind == TWatchKind::PortIn || kind == TWatchKind::PortOut || kind == TWatchKind::PortAccess;
  if (port && (first > 0xFF || last > 0xFF)) return std::string(range) + ": a port is 00 to FF";
  id = debugger.AddWatchpoint(kind, first, last, condition, error);
  if (id == 0) return std::string(condition) + ": " + error.Message;
  return {};
}

std::string TMonitor::RegistersText() const {
  const TZ80State& s = Debugger.Machine.State;
  char line[200];
  const uint8_t* f = s.Flags;
  std::snprintf(line, sizeof line,
                "AF=%04X BC=%04X DE=%04X HL=%04X IX=%04X IY=%04X SP=%04X PC=%04X\n"
                "AF'=%04X BC'=%04X DE'=%04X HL'=%04X I=%02X R=%02X IM %u IFF %u  S%u Z%u H%u P/V%u N%u C%u\n",
                unsigned(s.A << 8 | z80_pack_flags(s.Flags)), unsigned(s.BC), unsigned(s.DE), unsigned(s.HL),
                unsigned(s.IX), unsigned(s.IY), unsigned(s.SP), unsigned(s.PC),
                unsigned(s.AltA << 8 | z80_pack_flags(s.AltFlags)), unsigned(s.AltBC), unsigned(s.AltDE),
                unsigned(s.AltHL), unsigned(s.I), unsigned(s.R), unsigned(s.IM), unsigned(s.IFF1), unsigned(f[FlagS]),
                unsigned(f[FlagZ]), unsigned(f[FlagH]), unsigned(f[FlagPV]), unsigned(f[FlagN]), unsigned(f[FlagC]));
  return line;
}

std::string TMonitor::ListingText(uint16_t from, int count) const {
  const TMachine& m = Debugger.Machine;
  std::string out;
  uint16_t address = from;
  for (int k = 0; k < count; ++k) {
    const TListingText listed = ::ListingText(m.Z80Memory, address, m.Labels);
    std::string text = listed.Text;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    Debugger.Symbols.ApplyTo(text);
    std::string bytes;
    for (uint16_t a = address; a != listed.Next && bytes.size() < 12; a = static_cast<uint16_t>(a + 1))
      bytes += HexByte(m.Z80Memory[a]) + " ";
    std::string name;
    if (const std::string* n = Debugger.Symbols.NameAt(address)) name = *n + ":";
    char line[160];
    std::snprintf(line, sizeof line, "%s%04X  %-12s %-12s %s\n", address == m.State.PC ? "=>" : "  ", address,
                  bytes.c_str(), name.c_str(), text.c_str());
    out += line;
    address = listed.Next;
  }
  return out;
}

std::string TMonitor::MemoryText(uint16_t from, int count) const {
  const TMachine& m = Debugger.Machine;
  std::string out;
  for (int row = 0; row < count; row += 16) {
    const uint16_t base = static_cast<uint16_t>(from + row);
    out += HexWord(base) + " ";
    std::string chars;
    for (int k = 0; k < 16 && row + k < count; ++k) {
      const uint8_t b = m.Z80Memory[static_cast<uint16_t>(base + k)];
      out += " " + HexByte(b);
      chars += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
    }
    out += "  " + chars + "\n";
  }
  return out;
}

std::string TMonitor::StopReport() const {
  return Debugger.Machine.Output.Status + "\n" + RegistersText() + ListingText(Debugger.Machine.State.PC, 5);
}

std::string TMonitor::Help() const { return HelpText + MoreHelp; }

std::string TMonitor::Execute(std::string_view input) {
  Resumed = false;
  const std::string repeated = Last_;
  std::string_view line = Trim(input);
  if (line.empty()) line = repeated;
  if (line.empty()) return {};
  const size_t blank = line.find_first_of(" \t");
  const std::string_view command = line.substr(0, blank);
  const std::string_view argument = blank == std::string_view::npos ? std::string_view{} : Trim(line.substr(blank));
  TDebugger& d = Debugger;
  TMachine& m = d.Machine;
  Last_.clear();

  if (MoreCommands) {
    bool handled = false, resumed = false;
    std::string out = MoreCommands(line, handled, resumed);
    if (handled) {
      Resumed = resumed;
      if (resumed) Last_ = std::string(line);
      return out;
    }
  }

  auto resume = [&](auto action) {
    Resumed = true;
    action();
    return std::string();
  };
  auto address = [&](std::string_view text, uint16_t& value, std::string& error) {
    TExprError e;
    if (text.empty()) {
      error = std::string(command) + " " + MonNeedsAddress + std::string(text) + "\n";
      return false;
    }
    if (!d.ParseAddress(text, value, e)) {
      error = std::string(text) + ": " + e.Message + "\n";
      return false;
    }
    return true;
  };

  if (command == "s" || command == "step") {
    Last_ = "step";
    return resume([&] { d.StepInstruction(); });
  }
  if (command == "n" || command == "next") {
    Last_ = "next";
    return resume([&] { d.StepOver(); });
  }
  if (command == "c" || command == "continue") return resume([&] { Step(m); });
  if (command == "o" || command == "out") return resume([&] { d.StepOut(); });
  if (command == "u" || command == "until") {
    uint16_t to = 0;
    std::string error;
    if (!address(argument, to, error)) return error;
    return resume([&] { d.RunTo(to); });
  }
  if (command == "r" || command == "regs") return RegistersText();
  if (command == "x" || command == "d" || command == "dis") {
    const bool memory = command == "x";
    std::string_view from = argument, countText;
    if (const size_t b = argument.find_first_of(" \t"); b != std::string_view::npos) {
      from = argument.substr(0, b);
      countText = Trim(argument.substr(b));
    }
    uint16_t at = m.State.PC;
    std::string error;
    if ((memory || !from.empty()) && !address(from, at, error)) return error;
    int count = memory ? 64 : 10;
    if (!countText.empty() && !ParseCount(countText, count)) return MonBadCount + std::string(countText) + "\n";
    return memory ? MemoryText(at, count) : ListingText(at, count);
  }
  if (command == "b" || command == "break" || command == "w" || command == "watch" || command == "l" ||
      command == "log") {
    int id = 0;
    const char first = command[0];
    const std::string error = first == 'b'   ? AddBreakFromText(d, argument, id)
                              : first == 'w' ? AddWatchFromText(d, argument, id)
                                             : AddLogFromText(d, argument, id);
    if (!error.empty()) return error + "\n";
    return std::string(first == 'b' ? MonBreakSet : first == 'w' ? MonWatchSet : MonLogSet) + std::to_string(id) +
           "\n";
  }
  if (command == "del") {
    int id = 0;
    if (!ParseCount(argument, id) || !d.Remove(id)) return MonNoEntry + std::string(argument) + "\n";
    return {};
  }
  if (command == "i" || command == "info") {
    std::string out;
    for (const TCodeBreakpoint& b : d.Breakpoints()) {
      if (b.Internal) continue;
      if (b.Predicate) {
        // A room's own: its label says where ("Status: breakpoint at line 12").
        std::string label = b.Label;
        if (label.rfind("Status: ", 0) == 0) label = label.substr(8);
        out += std::to_string(b.Id) + " " + label + " hits " + std::to_string(b.Hits) + "\n";
        continue;
      }
      out += std::to_string(b.Id) + (b.Log ? " log   $" : " break $") + HexWord(b.Address);
      if (!b.Condition.Empty()) out += " if " + b.Condition.Text();
      if (b.Log) out += " \"" + b.LogFormat + "\"";
      out += " hits " + std::to_string(b.Hits) + "\n";
    }
    for (const TWatchpoint& w : d.Watchpoints()) {
      const bool port = static_cast<unsigned>(w.Kind) >= 4;
      out += std::to_string(w.Id) + " watch " + KindName(w.Kind) + " $" +
             (port ? HexByte(uint8_t(w.First)) : HexWord(w.First));
      if (w.Last != w.First) out += "-$" + (port ? HexByte(uint8_t(w.Last)) : HexWord(w.Last));
      if (!w.Condition.Empty()) out += " if " + w.Condition.Text();
      out += " hits " + std::to_string(w.Hits) + "\n";
    }
    return out.empty() ? std::string(MonNoneSet) + "\n" : out;
  }
  if (command == "back" || command == "rback") {
    if (d.HistoryCapacity() == 0) return std::string(MonNoHistory) + "\n";
    if (command == "back") Last_ = "back";
    if (!(command == "back" ? d.StepBack() : d.RunBack())) return m.Output.Status + "\n";
    return {};  // the stop report shows where
  }
  if (command == "hist") {
    if (d.HistoryCapacity() == 0) return std::string(MonNoHistory) + "\n";
    int count = 10;
    if (!argument.empty() && !ParseCount(argument, count)) return MonBadCount + std::string(argument) + "\n";
    std::string out;
    if (d.HistoryCount() == 0) return std::string(MonHistoryEmpty) + "\n";
    for (const THistoryLine& h : d.HistoryListing(static_cast<size_t>(count))) {
      char row[200];
      std::snprintf(row, sizeof row, "%04X  %-12s %-18s %s\n", h.Address, h.Bytes.c_str(), h.Text.c_str(),
                    h.Changes.c_str());
      out += row;
    }
    return out;
  }
  if (command == "h" || command == "help" || command == "?") return Help();
  if (command == "q" || command == "quit") {
    Quit = true;
    Resumed = true;
    StopZ80(m);
    return {};
  }
  return MonUnknown + std::string(command) + "\n";
}
