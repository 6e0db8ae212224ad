#include "debug/debugger.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "debug/debug_texts.h"
#include "host/machine.h"
#include "host/run_control.h"
#include "listing/listing.h"
#include "text/text.h"

namespace {

// A value of a log line in hexadecimal: two digits up to FFh, four up to
// FFFFh, every digit above; below 0 with a minus sign.
std::string LogHex(int32_t value) {
  const uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  std::string digits;
  if (magnitude <= 0xFFFF) {
    digits = HexStr(magnitude, magnitude <= 0xFF ? 2 : 4);
  } else {
    char text[16];
    std::snprintf(text, sizeof text, "%X", unsigned(magnitude));
    digits = text;
  }
  return value < 0 ? "-" + digits : digits;
}

constexpr uint8_t OpNop = 0x00;

// ---- the trace's lines, made without printf ----

// The instruction's part of a trace line at most, and a whole line: the
// count (20 digits), PC, that part and the registers.
constexpr size_t TraceCodeMost = 71;
constexpr size_t TraceLineMost = 20 + 7 + TraceCodeMost + 7 * 8;

char* PutText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// text, then blanks up to width.
char* PutPadded(char* out, std::string_view text, size_t width) {
  out = PutText(out, text);
  for (size_t n = text.size(); n < width; ++n) *out++ = ' ';
  return out;
}

char* PutHex4(char* out, unsigned value) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  out[0] = Digits[(value >> 12) & 15];
  out[1] = Digits[(value >> 8) & 15];
  out[2] = Digits[(value >> 4) & 15];
  out[3] = Digits[value & 15];
  return out + 4;
}

// In decimal, right-aligned in width columns (more where it needs them).
char* PutDecimal(char* out, uint64_t value, size_t width) {
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (size_t k = n; k < width; ++k) *out++ = ' ';
  while (n != 0) *out++ = digits[--n];
  return out;
}

// The instruction's part of a trace line, "21 34 12     LD   HL,$1234     ":
// its bytes in 12 columns, a blank, its mnemonic in 18 (or more), at most
// TraceCodeMost characters. Returns the length.
size_t TraceCodeText(char* out, const std::array<uint8_t, 65536>& memory, uint16_t pc) {
  std::string bytes, text;
  if (IsCpmEntry(pc, memory)) {
    text = CpmCallText(pc);
  } else {
    TDecodedInstruction decoded = DecodeInstruction(memory, pc);
    bytes = std::move(decoded.Bytes);
    text = std::move(decoded.Text);
  }
  if (text.size() > TraceCodeMost - 13) text.resize(TraceCodeMost - 13);
  char* p = PutPadded(out, bytes, 12);
  *p++ = ' ';
  p = PutPadded(p, text, 18);
  return size_t(p - out);
}

// A whole trace line, with no line break, into out (TraceLineMost
// characters at least). Returns the length.
size_t TraceLineText(char* out, uint64_t tstates, const TZ80State& s, std::string_view code) {
  char* p = PutDecimal(out, tstates, 10);
  *p++ = ' ';
  p = PutHex4(p, s.PC);
  *p++ = ' ';
  *p++ = ' ';
  p = PutText(p, code);
  p = PutText(p, " AF=");
  p = PutHex4(p, unsigned(s.A << 8 | z80_pack_flags(s.Flags)));
  p = PutText(p, " BC=");
  p = PutHex4(p, s.BC);
  p = PutText(p, " DE=");
  p = PutHex4(p, s.DE);
  p = PutText(p, " HL=");
  p = PutHex4(p, s.HL);
  p = PutText(p, " IX=");
  p = PutHex4(p, s.IX);
  p = PutText(p, " IY=");
  p = PutHex4(p, s.IY);
  p = PutText(p, " SP=");
  p = PutHex4(p, s.SP);
  return size_t(p - out);
}


const TLabelList& NoLabels() {
  static const TLabelList none;
  return none;
}

uint16_t LengthOf(const TListingText& listed, uint16_t address) {
  const uint16_t length = static_cast<uint16_t>(listed.Next - address);
  return length == 0 || length > 4 ? 1 : length;
}

// RET, RET cc, RETI, RETN, or a CP/M entry (serviced as a RET).
bool IsReturnAt(const std::array<uint8_t, 65536>& memory, uint16_t address) {
  if (IsCpmEntry(address, memory)) return true;
  const uint8_t op = memory[address];
  if (op == 0xC9 || (op & 0xC7) == 0xC0) return true;
  if (op == 0xED) {
    const uint8_t next = memory[static_cast<uint16_t>(address + 1)];
    return (next & 0xC7) == 0x45;
  }
  return false;
}

// Registers and their values that differ between two states, as a line.
std::string Changes(const TZ80State& before, const TZ80State& after) {
  std::string out;
  auto add = [&](const char* name, uint32_t a, uint32_t b, int width) {
    if (a == b) return;
    if (!out.empty()) out += ' ';
    out += name;
    out += '=';
    out += HexStr(b, width);
  };
  add("A", before.A, after.A, 2);
  add("F", z80_pack_flags(before.Flags), z80_pack_flags(after.Flags), 2);
  add("BC", before.BC, after.BC, 4);
  add("DE", before.DE, after.DE, 4);
  add("HL", before.HL, after.HL, 4);
  add("IX", before.IX, after.IX, 4);
  add("IY", before.IY, after.IY, 4);
  add("SP", before.SP, after.SP, 4);
  add("A'", before.AltA, after.AltA, 2);
  add("F'", z80_pack_flags(before.AltFlags), z80_pack_flags(after.AltFlags), 2);
  add("BC'", before.AltBC, after.AltBC, 4);
  add("DE'", before.AltDE, after.AltDE, 4);
  add("HL'", before.AltHL, after.AltHL, 4);
  add("I", before.I, after.I, 2);
  add("IFF", before.IFF1, after.IFF1, 2);
  add("IM", before.IM, after.IM, 2);
  return out;
}

}  // namespace

bool IsCpmEntry(uint16_t address, const std::array<uint8_t, 65536>& memory) {
  return address >= 0xFF00 || (address == 0x0005 && BdosTrapped(memory)) ||
         (address == MachineBdosEntry && BdosPageEntry(memory));
}

const char* CpmCallText(uint16_t address) { return address >= 0xFF00 ? debug_text::BiosCall : debug_text::BdosCall; }

TDecodedInstruction DecodeInstruction(const std::array<uint8_t, 65536>& memory, uint16_t address) {
  const TListingText listed = ListingText(memory, address, NoLabels());
  TDecodedInstruction decoded;
  decoded.Length = LengthOf(listed, address);
  for (uint16_t k = 0; k < decoded.Length; ++k) {
    if (k) decoded.Bytes += ' ';
    decoded.Bytes += HexByte(memory[static_cast<uint16_t>(address + k)]);
  }
  decoded.Text = listed.Text;
  while (!decoded.Text.empty() && decoded.Text.back() == ' ') decoded.Text.pop_back();
  return decoded;
}

uint16_t InstructionLength(const std::array<uint8_t, 65536>& memory, uint16_t address) {
  return LengthOf(ListingText(memory, address, NoLabels()), address);
}

TDebugger::TDebugger(TMachine& machine) : Machine(machine) {
  History_.Memory = Machine.Z80Memory.data();
  History_.Steps = &SpareStep_;
  History_.Colds = &SpareCold_;
  History_.Writes = &SpareWrite_;
}

TDebugger::~TDebugger() {
  CloseTrace();
  if (Machine.Callbacks.History == &History_) Machine.Callbacks.History = nullptr;
  if (Machine.Debugger == this) {
    Machine.Debugger = nullptr;
    Machine.DebugFetchPages.fill(0);
    Machine.DebugTraps.clear();
    Machine.UpdatePageMaps();
  }
}

// ---- expressions ----------------------------------------------------------------------

TSymbolLookup TDebugger::SymbolLookup() const {
  return [this](std::string_view name) -> std::optional<uint16_t> {
    if (auto value = Symbols.Lookup(name)) return value;
    for (const TLabelRow& row : Machine.Labels.Rows) {
      if (row.Label.empty() || row.Label != name) continue;
      bool hex = !row.Address.empty() && row.Address.size() <= 4;
      for (char c : row.Address) hex = hex && std::isxdigit(static_cast<unsigned char>(c));
      if (hex) return static_cast<uint16_t>(ParseHex(row.Address));
    }
    return std::nullopt;
  };
}

bool TDebugger::ParseCondition(std::string_view text, TExpression& expression, TExprError& error) const {
  bool blank = true;
  for (char c : text) blank = blank && std::isspace(static_cast<unsigned char>(c));
  if (blank) {
    expression = TExpression();
    return true;
  }
  return expression.Parse(text, SymbolLookup(), error);
}

bool TDebugger::ParseAddress(std::string_view text, uint16_t& address, TExprError& error) const {
  return ParseAddressText(text, SymbolLookup(), TEvalContext{Machine.State, Machine.Z80Memory}, address, error);
}

std::string TDebugger::FormatLog(const std::string& format, int32_t value, int32_t address) const {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '{') {
      out += format[i];
      continue;
    }
    const size_t close = format.find('}', i);
    if (close == std::string::npos) {
      out += format.substr(i);
      break;
    }
    std::string inner = format.substr(i + 1, close - i - 1);
    bool decimal = false;
    if (inner.size() >= 2 && inner.compare(inner.size() - 2, 2, ":d") == 0) {
      decimal = true;
      inner.resize(inner.size() - 2);
    }
    TExpression e;
    TExprError error;
    if (!e.Parse(inner, SymbolLookup(), error)) {
      out += "{" + error.Message + "}";
    } else {
      const int32_t v = e.Evaluate(TEvalContext{Machine.State, Machine.Z80Memory, value, address});
      if (decimal) out += std::to_string(v);
      else out += LogHex(v);
    }
    i = close;
  }
  return out;
}

// ---- breakpoints and watchpoints ------------------------------------------------------

namespace {

// Every {expression} of a log format must parse; positions count in the format.
bool CheckFormat(const std::string& format, const TSymbolLookup& symbols, TExprError& error) {
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '{') continue;
    const size_t close = format.find('}', i);
    if (close == std::string::npos) {
      error.Position = i + 1;
      error.Message = debug_text::ExprPosition + std::to_string(i + 1) + ": " + debug_text::ExprMissingClose;
      return false;
    }
    std::string inner = format.substr(i + 1, close - i - 1);
    if (inner.size() >= 2 && inner.compare(inner.size() - 2, 2, ":d") == 0) inner.resize(inner.size() - 2);
    TExpression e;
    if (!e.Parse(inner, symbols, error)) {
      error.Position += i + 1;
      error.Message = debug_text::ExprPosition + std::to_string(error.Position) +
                      error.Message.substr(error.Message.find(':'));
      return false;
    }
    i = close;
  }
  return true;
}

}  // namespace

int TDebugger::AddBreakpoint(uint16_t address, std::string_view condition, TExprError& error, uint32_t hitCount) {
  TCodeBreakpoint b;
  if (!ParseCondition(condition, b.Condition, error)) return 0;
  b.Id = NextId_++;
  b.Address = address;
  b.HitCount = hitCount;
  Breakpoints_.push_back(std::move(b));
  Refresh();
  return Breakpoints_.back().Id;
}

int TDebugger::AddLogpoint(uint16_t address, std::string_view format, std::string_view condition,
                           TExprError& error) {
  if (!CheckFormat(std::string(format), SymbolLookup(), error)) return 0;
  const int id = AddBreakpoint(address, condition, error);
  if (id == 0) return 0;
  Breakpoints_.back().Log = true;
  Breakpoints_.back().LogFormat = std::string(format);
  return id;
}

int TDebugger::AddPredicateBreakpoint(uint16_t address, std::function<bool()> predicate, std::string label) {
  TCodeBreakpoint b;
  b.Id = NextId_++;
  b.Address = address;
  b.Predicate = std::make_shared<const std::function<bool()>>(std::move(predicate));
  b.Label = std::move(label);
  Breakpoints_.push_back(std::move(b));
  Refresh();
  return Breakpoints_.back().Id;
}

int TDebugger::AddWatchpoint(TWatchKind kind, uint16_t first, uint16_t last, std::string_view condition,
                             TExprError& error, uint32_t hitCount) {
  TWatchpoint w;
  if (!ParseCondition(condition, w.Condition, error)) return 0;
  w.Id = NextId_++;
  w.Kind = kind;
  w.First = first <= last ? first : last;
  w.Last = first <= last ? last : first;
  w.HitCount = hitCount;
  Watchpoints_.push_back(std::move(w));
  Refresh();
  return Watchpoints_.back().Id;
}

int TDebugger::AddLogWatchpoint(TWatchKind kind, uint16_t first, uint16_t last, std::string_view format,
                                std::string_view condition, TExprError& error) {
  if (!CheckFormat(std::string(format), SymbolLookup(), error)) return 0;
  const int id = AddWatchpoint(kind, first, last, condition, error);
  if (id == 0) return 0;
  Watchpoints_.back().Log = true;
  Watchpoints_.back().LogFormat = std::string(format);
  return id;
}

bool TDebugger::Remove(int id) {
  for (auto it = Breakpoints_.begin(); it != Breakpoints_.end(); ++it) {
    if (it->Id == id) {
      Breakpoints_.erase(it);
      Refresh();
      return true;
    }
  }
  for (auto it = Watchpoints_.begin(); it != Watchpoints_.end(); ++it) {
    if (it->Id == id) {
      Watchpoints_.erase(it);
      Refresh();
      return true;
    }
  }
  return false;
}

bool TDebugger::SetEnabled(int id, bool enabled) {
  for (TCodeBreakpoint& b : Breakpoints_)
    if (b.Id == id) return b.Enabled = enabled, Refresh(), true;
  for (TWatchpoint& w : Watchpoints_)
    if (w.Id == id) return w.Enabled = enabled, Refresh(), true;
  return false;
}

void TDebugger::RemoveAll() {
  Breakpoints_.clear();
  Watchpoints_.clear();
  Refresh();
}

TCodeBreakpoint* TDebugger::FindBreakpoint(int id) {
  for (TCodeBreakpoint& b : Breakpoints_)
    if (b.Id == id) return &b;
  return nullptr;
}

TWatchpoint* TDebugger::FindWatchpoint(int id) {
  for (TWatchpoint& w : Watchpoints_)
    if (w.Id == id) return &w;
  return nullptr;
}

std::string TDebugger::BreakpointThereAlready(uint16_t address) const {
  for (const TCodeBreakpoint& b : Breakpoints_)
    if (!b.Log && b.Address == address)
      return debug_text::BreakpointThere + std::to_string(b.Id) + debug_text::BreakpointThere2 + HexWord(address) +
             debug_text::BreakpointThere3;
  return {};
}

int TDebugger::BreakpointAt(uint16_t address) const {
  for (const TCodeBreakpoint& b : Breakpoints_)
    if (b.Enabled && b.Address == address) return b.Id;
  return 0;
}

bool TDebugger::CheckCondition(TDebugCondition& c, int32_t value, int32_t address) {
  if (!c.Condition.IsTrue(TEvalContext{Machine.State, Machine.Z80Memory, value, address})) return false;
  ++c.Hits;
  return c.Hits >= c.HitCount;
}

void TDebugger::Log(const std::string& line) {
  if (OnLogLine) {
    OnLogLine(line);
    return;
  }
  for (char c : line) Machine.Output.TraceOut(static_cast<uint8_t>(c));
  // The page makes a CR LF pair of it.
  Machine.Output.TraceOut('\n');
}

// ---- machine hook-up -------------------------------------------------------------------

bool TDebugger::NeedsEveryFetch() const {
  return Trace_ != nullptr || StepOutActive_ || StepActive_ || PendingStop_ || SkipFirstFetch_ ||
         Reentering_;
}

bool TDebugger::AnythingArmed() const {
  return NeedsEveryFetch() || RunToActive_ || !Breakpoints_.empty() || WatchKinds_ != 0 || RewindPending ||
         Capacity_ != 0;
}

void TDebugger::Refresh() {
  TMachine& m = Machine;
  WatchKinds_ = 0;
  BreakPages_.fill(0);
  // The machine sends the debugger only the accesses of the addresses it
  // marks: the fetches at its breakpoints and the run-to address, the reads
  // and writes of watched ranges; and every fetch while it needs them all.
  std::vector<TMachine::TTrapRange> traps;
  for (const TCodeBreakpoint& b : Breakpoints_)
    if (b.Enabled) {
      BreakPages_[b.Address >> 8] = 1;
      traps.push_back({b.Address, b.Address, TrapFetch});
    }
  if (RunToActive_) {
    BreakPages_[RunToAddress_ >> 8] = 1;
    traps.push_back({RunToAddress_, RunToAddress_, TrapFetch});
  }
  for (const TWatchpoint& w : Watchpoints_) {
    if (!w.Enabled) continue;
    WatchKinds_ |= static_cast<uint8_t>(w.Kind);
    const unsigned kind = static_cast<unsigned>(w.Kind);
    const uint8_t bits = uint8_t((kind & unsigned(TWatchKind::Read) ? TrapRead : 0) |
                                 (kind & unsigned(TWatchKind::Write) ? TrapWrite : 0));
    if (bits != 0) traps.push_back({w.First, w.Last, bits});
  }
  FetchChecks_ = Reentering_ || SkipFirstFetch_ || PendingStop_ || StepActive_ || StepOutActive_ || RunToActive_;
  EveryFetch_ = NeedsEveryFetch();
  m.DebugFetchPages.fill(EveryFetch_ ? 1 : 0);
  m.DebugTraps = std::move(traps);
  m.Debugger = AnythingArmed() ? this : nullptr;
  m.UpdatePageMaps();
}

// ---- run modes ---------------------------------------------------------------------------

void TDebugger::Arm() {
  TMachine& m = Machine;
  if (!ModeSavedStepping_) {
    SavedSingleStep_ = m.SingleStepEnabled;
    ModeSavedStepping_ = true;
  }
  m.SingleStepEnabled = false;
  SkipFirstFetch_ = !m.RunInProgress;
  Refresh();
  if (m.RunInProgress) {
    if (m.State.Running) m.StepCounter = 1;  // ends the pause
  } else {
    RunZ80(m);
  }
}

void TDebugger::RestoreStepping() {
  if (!ModeSavedStepping_) return;
  ModeSavedStepping_ = false;
  Machine.SingleStepEnabled = SavedSingleStep_;
}

void TDebugger::CancelRunModes() {
  RunToActive_ = StepOutActive_ = StepActive_ = false;
  RunToNeedsSP_ = false;
  SkipFirstFetch_ = false;
  RestoreStepping();
  Refresh();
}

void TDebugger::OnRunEnded() {
  PendingStop_ = false;
  Reentering_ = false;
  CancelRunModes();
  if (Trace_ && TraceError_ == 0) {
    WriteTraceText();
    errno = 0;
    if (TraceError_ == 0 && std::fflush(Trace_) != 0) TraceFailed();
  }
}

void TDebugger::RunTo(uint16_t address) {
  RunToActive_ = true;
  RunToAddress_ = address;
  RunToNeedsSP_ = false;
  RunToUntil_ = nullptr;
  RunToStatus_ = nullptr;
  Arm();
}

void TDebugger::RunToWhen(uint16_t address, std::function<bool()> until, std::function<std::string()> status) {
  RunToActive_ = true;
  RunToAddress_ = address;
  RunToNeedsSP_ = false;
  RunToUntil_ = std::move(until);
  RunToStatus_ = std::move(status);
  Arm();
}

void TDebugger::StepOut() {
  StepOutActive_ = true;
  StepOutSP_ = Machine.State.SP;
  // In a pause the instruction at PC is the first one the run goes on with.
  PrevValid_ = Machine.RunInProgress;
  PrevWasReturn_ = IsReturnAt(Machine.Z80Memory, Machine.State.PC);
  PrevSP_ = Machine.State.SP;
  Arm();
}

void TDebugger::StepInstruction() {
  StepActive_ = true;
  Arm();
}

void TDebugger::StepOver() {
  const TMachine& m = Machine;
  const uint16_t pc = m.State.PC;
  const uint8_t op = m.Z80Memory[pc];
  const bool call = op == 0xCD || (op & 0xC7) == 0xC4 || (op & 0xC7) == 0xC7;
  if (!call || IsCpmEntry(pc, m.Z80Memory)) {
    StepInstruction();
    return;
  }
  RunToActive_ = true;
  RunToUntil_ = nullptr;
  RunToStatus_ = nullptr;
  RunToAddress_ = static_cast<uint16_t>(pc + InstructionLength(m.Z80Memory, pc));
  // A recursive call passes the return address deeper down the stack first.
  RunToNeedsSP_ = true;
  RunToSP_ = m.State.SP;
  Arm();
}

// ---- the fetch -----------------------------------------------------------------------------

int TDebugger::Pause(const TDebugStop& stop, uint16_t address) {
  TMachine& m = Machine;
  RunToActive_ = StepOutActive_ = StepActive_ = false;
  RunToNeedsSP_ = false;
  RestoreStepping();
  Refresh();
  LastStop = stop;
  ++PauseCount;
  m.BeforeHandsOn();
  m.StepCounter = 0;
  m.Output.ShowStatus(stop.Text);
  m.ShowStopDisplays();
  if (OnStop) OnStop(stop);
  struct TPausing {
    bool& Flag;
    explicit TPausing(bool& flag) : Flag(flag) { Flag = true; }
    ~TPausing() { Flag = false; }
  } pausing(Pausing_);
  while (m.StepCounter == 0 && m.State.Running && !RewindPending) {
    if (OnPause) OnPause();
    else m.Platform.WaitMessage();
  }
  // A step back during the pause keeps it going at the restored place.
  while (RewindPending && m.StepCounter == 0 && m.State.Running) {
    if (OnPause) OnPause();
    else m.Platform.WaitMessage();
  }
  if (RewindPending) return ResumeAfterRewind();
  if (!m.State.Running) return m.StopBeforeInstruction(address);
  m.Output.ShowStatus(debug_text::StatusRunning);
  // Step ends this pause by running the instruction it is at, not by pausing
  // again at the same place.
  if (m.SingleStepEnabled && m.StepCounter == 1) m.StepCounter = 2;
  return -1;
}

uint8_t TDebugger::ResumeAfterRewind() {
  TMachine& m = Machine;
  RewindPending = false;
  if (m.SingleStepEnabled && m.StepCounter == 1) m.StepCounter = 2;
  if (m.State.Running) m.Output.ShowStatus(debug_text::StatusRunning);
  // The fetch in progress hands the core a NOP that lands on the restored PC;
  // what the NOP adds to R and the counts is taken off first.
  m.State.R = static_cast<uint8_t>((m.State.R & 0x80) | ((m.State.R - 1) & 0x7F));
  // (The clock set back makes the count take the NOP's T-states back.)
  m.State.Cycles -= 4;
  if (m.CountingRun) --m.Instructions;
  m.State.PC = static_cast<uint16_t>(m.State.PC - 1);
  // The fetch at the restored PC starts the instruction the user goes on
  // with: no breakpoint there and no step or run-to mode pauses it first.
  Reentering_ = true;
  Refresh();
  return OpNop;
}

int TDebugger::OnOpcodeFetch(uint16_t address) {
  TMachine& m = Machine;
  // The second opcode byte of a prefixed instruction is no instruction.
  if (address != m.State.OpcodePC) return -1;
  if (BreakPages_[address >> 8] == 0) {
    if (!EveryFetch_) return -1;
    // The trace sees every instruction; most have nothing to check.
    if (!FetchChecks_) {
      if (Trace_) WriteTrace();
      return -1;
    }
  }
  return CheckFetch(address);
}

bool TDebugger::WatchesFetchAt(uint16_t address) const {
  if (PendingStop_ || StepActive_ || (RunToActive_ && RunToAddress_ == address)) return true;
  return std::any_of(Breakpoints_.begin(), Breakpoints_.end(),
                     [&](const TCodeBreakpoint& b) { return b.Enabled && !b.Log && b.Address == address; });
}

int TDebugger::CheckFetch(uint16_t address) {
  TMachine& m = Machine;
  // Where the table has a breakpoint, its pause is the one shown.
  const bool tablePause = m.Breakpoints.Count != 0 && m.Breakpoints.BreakpointLookup(address) > 0;

  TDebugStop stop;
  const bool reentering = Reentering_;
  if (Reentering_) {
    Reentering_ = false;
    Refresh();
  } else if (SkipFirstFetch_) {
    SkipFirstFetch_ = false;
    Refresh();
  } else if (PendingStop_) {
    PendingStop_ = false;
    stop = Pending_;
  } else if (StepActive_) {
    stop.Kind = TDebugStopKind::Stepped;
    stop.Text = debug_text::StatusStepped + HexWord(address);
  } else if (StepOutActive_ && PrevValid_ && PrevWasReturn_ && m.State.SP == uint16_t(PrevSP_ + 2) &&
             m.State.SP > StepOutSP_) {
    stop.Kind = TDebugStopKind::SteppedOut;
    stop.Text = debug_text::StatusSteppedOut + HexWord(address);
  } else if (RunToActive_ && address == RunToAddress_ && (!RunToNeedsSP_ || m.State.SP >= RunToSP_) &&
             (!RunToUntil_ || RunToUntil_())) {
    stop.Kind = TDebugStopKind::Reached;
    stop.Text = (RunToNeedsSP_ ? debug_text::StatusStepped : debug_text::StatusReached) + HexWord(address);
    if (RunToNeedsSP_ || RunToStatus_) stop.Kind = TDebugStopKind::Stepped;
    if (RunToStatus_) stop.Text = RunToStatus_();
  }

  if (stop.Kind == TDebugStopKind::None && !reentering && BreakPages_[address >> 8] != 0) {
    // By index: a predicate may add breakpoints (never remove them).
    for (size_t i = 0; i < Breakpoints_.size(); ++i) {
      if (!Breakpoints_[i].Enabled || Breakpoints_[i].Address != address) continue;
      // The predicate first: hits count the times it held.
      if (Breakpoints_[i].Predicate) {
        const auto predicate = Breakpoints_[i].Predicate;  // kept alive while it runs
        if (!(*predicate)()) continue;
      }
      if (!CheckCondition(Breakpoints_[i], 0, address)) continue;
      TCodeBreakpoint& b = Breakpoints_[i];
      if (b.Log) {
        Log(FormatLog(b.LogFormat));
        continue;
      }
      if (stop.Kind != TDebugStopKind::None) continue;
      stop.Kind = TDebugStopKind::Breakpoint;
      stop.Id = b.Id;
      stop.Text = debug_text::StatusBreakpoint + HexWord(address);
      if (!b.Condition.Empty()) stop.Text += debug_text::StatusBreakpointIf + b.Condition.Text();
      if (b.Predicate && !b.Label.empty()) stop.Text = b.Label;
    }
  }

  if (stop.Kind != TDebugStopKind::None) {
    stop.PC = address;
    if (tablePause) {
      // The table's pause follows in the trap; the debugger's modes end here.
      RunToActive_ = StepOutActive_ = StepActive_ = false;
      RunToNeedsSP_ = false;
      RestoreStepping();
      Refresh();
    } else {
      const int result = Pause(stop, address);
      if (result >= 0) return result;
    }
  }

  if (StepOutActive_) {
    PrevWasReturn_ = IsReturnAt(m.Z80Memory, address);
    PrevSP_ = m.State.SP;
    PrevValid_ = true;
  }
  if (Trace_) WriteTrace();
  return -1;
}

void TDebugger::WriteTrace() {
  if (TraceError_ != 0) return;
  TMachine& m = Machine;
  // The count up to this instruction, from the processor's clock.
  m.CountToNow();
  if (TraceUsed_ + TraceLineMost + 1 > TraceBlock) {
    WriteTraceText();
    if (TraceError_ != 0) return;
  }
  const uint16_t pc = m.State.PC;
  uint32_t code = 0;
  for (unsigned k = 0; k < 4; ++k) code |= uint32_t(m.Z80Memory[uint16_t(pc + k)]) << (8 * k);
  TTraceCode& cached = TraceCodes_[pc % TraceCodeCount];
  if (cached.Length == 0 || cached.Address != pc || cached.Code != code) {
    cached.Address = pc;
    cached.Code = code;
    cached.Length = uint8_t(TraceCodeText(cached.Text, m.Z80Memory, pc));
  }
  char* const line = TraceText_.get() + TraceUsed_;
  const size_t length = TraceLineText(line, m.TStates, m.State, std::string_view(cached.Text, cached.Length));
  line[length] = '\n';
  TraceUsed_ += length + 1;
}

void TDebugger::WriteTraceText() {
  if (TraceUsed_ == 0 || TraceError_ != 0) return;
  errno = 0;
  const size_t used = TraceUsed_;
  TraceUsed_ = 0;
  if (std::fwrite(TraceText_.get(), 1, used, Trace_) != used) {
    TraceFailed();
    StopZ80(Machine);
  }
}

void TDebugger::OnFileCall(const std::string& line) {
  if (!Trace_ || TraceError_ != 0) return;
  // After the instructions' lines before it, in the same block when it fits.
  const size_t size = line.size() + 3;
  if (TraceUsed_ + size > TraceBlock) {
    WriteTraceText();
    if (TraceError_ != 0) return;
  }
  if (size > TraceBlock) {
    const std::string text = "; " + line + "\n";
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), Trace_) != text.size()) {
      TraceFailed();
      StopZ80(Machine);
    }
    return;
  }
  char* const out = TraceText_.get() + TraceUsed_;
  out[0] = ';';
  out[1] = ' ';
  std::memcpy(out + 2, line.data(), line.size());
  out[size - 1] = '\n';
  TraceUsed_ += size;
}

void TDebugger::TraceFailed() {
  if (TraceError_ == 0) TraceError_ = errno != 0 ? errno : EIO;
}

// ---- watchpoints -----------------------------------------------------------------------------

void TDebugger::Watch(TWatchKind access, uint16_t address, uint8_t oldValue, uint8_t newValue) {
  TMachine& m = Machine;
  const bool port = access == TWatchKind::PortIn || access == TWatchKind::PortOut;
  const uint16_t where = port ? static_cast<uint16_t>(address & 0xFF) : address;
  for (TWatchpoint& w : Watchpoints_) {
    if (!w.Enabled || (static_cast<unsigned>(w.Kind) & static_cast<unsigned>(access)) == 0) continue;
    if (where < w.First || where > w.Last) continue;
    if (access == TWatchKind::Read) {
      // The instruction's own bytes are read as it is fetched, not as data.
      const uint16_t offset = static_cast<uint16_t>(address - m.State.OpcodePC);
      if (offset < InstructionLength(m.Z80Memory, m.State.OpcodePC)) continue;
    }
    if (!CheckCondition(w, newValue, where)) continue;
    if (w.Log) {
      Log(FormatLog(w.LogFormat, newValue, where));
      continue;
    }
    if (PendingStop_) continue;
    PendingStop_ = true;
    Pending_ = TDebugStop{};
    Pending_.Kind = TDebugStopKind::Watchpoint;
    Pending_.Id = w.Id;
    Pending_.InstructionPC = m.State.OpcodePC;
    Pending_.Address = where;
    Pending_.Access = access;
    Pending_.OldValue = oldValue;
    Pending_.NewValue = newValue;
    std::string text = debug_text::StatusWatch + std::to_string(w.Id) + ": ";
    switch (access) {
      case TWatchKind::Read: text += debug_text::StatusWatchRead + HexWord(where) + " = $" + HexByte(newValue); break;
      case TWatchKind::Write:
        text += debug_text::StatusWatchWrite + HexWord(where) + " $" + HexByte(oldValue) + " -> $" + HexByte(newValue);
        break;
      case TWatchKind::PortIn: text += debug_text::StatusWatchIn + HexByte(uint8_t(where)) + " = $" + HexByte(newValue); break;
      default: text += debug_text::StatusWatchOut + HexByte(uint8_t(where)) + " = $" + HexByte(newValue); break;
    }
    text += debug_text::StatusWatchBy + HexWord(m.State.OpcodePC);
    Pending_.Text = std::move(text);
    // The next instruction's fetch must reach the debugger, wherever it is.
    Refresh();
  }
}

void TDebugger::OnRead(uint16_t address) {
  if ((WatchKinds_ & uint8_t(TWatchKind::Read)) == 0) return;
  const uint8_t value = Machine.Z80Memory[address];
  Watch(TWatchKind::Read, address, value, value);
}

void TDebugger::OnWrite(uint16_t address, uint8_t value) {
  const uint8_t old = Machine.Z80Memory[address];
  if (WatchKinds_ & uint8_t(TWatchKind::Write)) Watch(TWatchKind::Write, address, old, value);
}

void TDebugger::OnPortIn(uint16_t port, uint8_t value) {
  if (WatchKinds_ & uint8_t(TWatchKind::PortIn)) Watch(TWatchKind::PortIn, port, value, value);
}

void TDebugger::OnPortOut(uint16_t port, uint8_t value) {
  if (WatchKinds_ & uint8_t(TWatchKind::PortOut)) Watch(TWatchKind::PortOut, port, value, value);
}

// ---- history -------------------------------------------------------------------------------------

bool TDebugger::SetHistory(size_t capacity) {
  TMachine& m = Machine;
  if (capacity > MostHistory) return false;
  // The rings' entries: a power of two above capacity, as one step more
  // than kept is noted (the newest is noted before it runs).
  size_t entries = 0;
  if (capacity != 0) {
    entries = 1;
    while (entries < capacity + 1) entries <<= 1;
  }
  // A run in progress takes the new rings (or the spare slots) at its next
  // step: the old ones are let go only once History_ no longer names them.
  std::unique_ptr<TZ80HistoryStep[]> steps;
  std::unique_ptr<TZ80HistoryCold[]> colds;
  std::unique_ptr<TZ80HistoryWrite[]> writes;
  std::unique_ptr<TZ80HistoryMark[]> marks;
  std::unique_ptr<uint8_t[]> inputs;
  const uint64_t markEntries = std::clamp<uint64_t>(entries / StepsPerMark, FewestMarks, MostMarks);
  if (entries != 0) {
    steps.reset(new (std::nothrow) TZ80HistoryStep[entries]);
    colds.reset(new (std::nothrow) TZ80HistoryCold[entries * ColdsPerStep]);
    writes.reset(new (std::nothrow) TZ80HistoryWrite[entries * WritesPerStep]);
    marks.reset(new (std::nothrow) TZ80HistoryMark[markEntries]);
    inputs.reset(new (std::nothrow) uint8_t[entries]);
    if (!steps || !colds || !writes || !marks || !inputs) return false;
  }
  TZ80History& h = History_;
  h.Steps = entries != 0 ? steps.get() : &SpareStep_;
  h.StepMask = entries != 0 ? entries - 1 : 0;
  h.Colds = entries != 0 ? colds.get() : &SpareCold_;
  h.ColdMask = entries != 0 ? entries * ColdsPerStep - 1 : 0;
  h.Writes = entries != 0 ? writes.get() : &SpareWrite_;
  h.WriteMask = entries != 0 ? entries * WritesPerStep - 1 : 0;
  h.Marks = entries != 0 ? marks.get() : nullptr;
  h.MarkMask = entries != 0 ? markEntries - 1 : 0;
  h.Inputs = entries != 0 ? inputs.get() : nullptr;
  h.InputMask = entries != 0 ? entries - 1 : 0;
  h.StepCount = h.ColdCount = h.WriteCount = h.MarkCount = h.InputCount = 0;
  h.FilledTo = h.FillFloor = 0;
  StepFloor_ = RecordFloor_ = 0;
  h.Memory = m.Z80Memory.data();
  // The registers as they are now are those before the first step kept.
  if (entries != 0) z80_note_cold(h, m.State, 0);
  Steps_.swap(steps);
  Colds_.swap(colds);
  Writes_.swap(writes);
  Marks_.swap(marks);
  Inputs_.swap(inputs);
  Capacity_ = capacity;

  TZ80History* const wanted = capacity != 0 ? &History_ : nullptr;
  if (capacity != 0) {
    // Stepping back takes T-states back: the runs count them.
    m.CountInstructions = true;
    if (m.RunInProgress && !m.CountingRun) {
      m.CountingRun = true;
      m.CountedCycles = static_cast<uint32_t>(m.State.Cycles);
    }
  }
  // During a run this is called in a hook: the processor looks for the
  // change around the fetches that reach it.
  m.Callbacks.History = wanted;
  Refresh();
  return true;
}

void TDebugger::Fill() const {
  if (Capacity_ != 0) z80_history_fill(History_);
}

void TDebugger::NoteRegistersChange() {
  if (Capacity_ == 0 || !Machine.RunInProgress || History_.StepCount == 0) return;
  Fill();
  z80_note_cold(History_, Machine.State, History_.StepCount - 1);
}

void TDebugger::DropNewest() { --History_.StepCount; }

uint64_t TDebugger::OldestKept() const {
  const TZ80History& h = History_;
  if (Capacity_ == 0) return h.StepCount;
  const uint64_t entries = h.StepMask + 1;
  uint64_t oldest = h.StepCount > entries ? h.StepCount - entries : 0;
  if (oldest < StepFloor_) oldest = StepFloor_;
  // Steps the processor could not work out from its marks.
  if (oldest < h.FillFloor) oldest = h.FillFloor;
  // Records of the seldom changed registers that the ring let go were for
  // steps before its oldest record's: those steps cannot be restored.
  if (const uint64_t first = FirstRecord(); first != 0) {
    const uint64_t kept = h.Colds[first & h.ColdMask].Step;
    if (oldest < kept) oldest = kept;
  }
  return oldest;
}

uint64_t TDebugger::FirstRecord() const {
  const TZ80History& h = History_;
  const uint64_t records = h.ColdMask + 1;
  const uint64_t first = h.ColdCount > records ? h.ColdCount - records : 0;
  return first > RecordFloor_ ? first : RecordFloor_;
}

// The records for step number and later, from the one before record back,
// put into state: the last one put is the one for the earliest such step,
// the registers before it (with none they are as they are now). Returns the
// record they stop at.
uint64_t TDebugger::PutBackRecords(uint64_t record, uint64_t number, TZ80State& state) const {
  const TZ80History& h = History_;
  const uint64_t first = FirstRecord();
  while (record > first && h.Colds[(record - 1) & h.ColdMask].Step >= number) {
    z80_restore_cold(state, h.Colds[(record - 1) & h.ColdMask]);
    --record;
  }
  return record;
}

const TZ80HistoryStep& TDebugger::StepAt(uint64_t number) const { return History_.Steps[number & History_.StepMask]; }

TZ80State TDebugger::StateOf(uint64_t number) const {
  TZ80State s = Machine.State;
  z80_restore_step(s, StepAt(number));
  PutBackRecords(History_.ColdCount, number, s);
  return s;
}

uint64_t TDebugger::KeptCount() const { return History_.StepCount - OldestKept(); }

// The processor notes a step before its opcode is fetched: paused at that
// fetch, or stopped before the instruction ran, the newest step is where the
// machine is now, and nothing was done of it.
bool TDebugger::NewestNotRun() const {
  if (KeptCount() == 0) return false;
  const TZ80HistoryStep& newest = StepAt(History_.StepCount - 1);
  return z80_same_registers(StateOf(History_.StepCount - 1), Machine.State) &&
         static_cast<uint16_t>(History_.WriteCount) == newest.FirstWrite();
}

size_t TDebugger::HistoryCount() const {
  Fill();
  const uint64_t run = KeptCount() - (NewestNotRun() ? 1 : 0);
  return static_cast<size_t>(run < Capacity_ ? run : Capacity_);
}

void TDebugger::Restore(const TZ80HistoryStep& e) {
  TMachine& m = Machine;
  TZ80History& h = History_;
  while (static_cast<uint16_t>(h.WriteCount) != e.FirstWrite()) {
    const TZ80HistoryWrite& w = h.Writes[--h.WriteCount & h.WriteMask];
    m.Z80Memory[w.Address] = w.Old;
  }
  z80_restore_step(m.State, e);
  // The seldom changed registers, from their records for this step and
  // later, which go with it.
  RecordFloor_ = FirstRecord();
  h.ColdCount = PutBackRecords(h.ColdCount, h.StepCount - 1, m.State);
  // The clock goes back to the step's; the T-state count with it.
  if (m.RunInProgress) {
    m.CountToNow();
    m.State.Cycles = static_cast<int32_t>(e.Clock() - h.ClockBias);
    m.CountToNow();
  } else {
    if (m.CountingRun) m.TStates -= static_cast<uint32_t>(h.Clock - e.Clock());
    h.Clock = e.Clock();
  }
  if (m.CountingRun) --m.Instructions;
}

bool TDebugger::PopEntry(std::string& notUndone) {
  if (KeptCount() == 0) return false;
  const TZ80HistoryStep& e = StepAt(History_.StepCount - 1);
  Restore(e);
  if (IsCpmEntry(e.PC(), Machine.Z80Memory) && notUndone.empty()) notUndone = HexWord(e.PC());
  DropNewest();
  return true;
}

void TDebugger::ShowRewound(const char* what, const std::string& notUndone, bool atStart) {
  TMachine& m = Machine;
  TDebugStop stop;
  stop.Kind = TDebugStopKind::SteppedBack;
  stop.PC = m.State.PC;
  stop.Text = what + HexWord(m.State.PC);
  if (atStart) stop.Text += debug_text::StatusHistoryStart;
  if (!notUndone.empty()) stop.Text += debug_text::StatusNotUndone + notUndone + debug_text::StatusNotUndone2;
  LastStop = stop;
  m.Output.ShowStatus(stop.Text);
  m.ShowStopDisplays();
  if (OnStop) OnStop(stop);
}

bool TDebugger::CanStepBack() {
  TMachine& m = Machine;
  if (Capacity_ == 0) {
    m.Output.ShowStatus(debug_text::StatusNoHistory);
    return false;
  }
  Fill();
  // Paused inside a prefixed instruction (a table breakpoint on its second
  // byte), the fetch in progress cannot be turned back.
  if (m.RunInProgress && m.State.PC != m.State.OpcodePC) {
    m.Output.ShowStatus(debug_text::StatusInsideInstruction);
    return false;
  }
  // The newest entry may be the instruction the processor is paused at,
  // recorded but not executed: the machine is already there.
  if (NewestNotRun()) DropNewest();
  // The last Capacity_ instructions run are kept: those from further back
  // stay out of reach whatever the step backs that follow.
  const uint64_t oldest = History_.StepCount > Capacity_ ? History_.StepCount - Capacity_ : 0;
  if (StepFloor_ < oldest) StepFloor_ = oldest;
  if (KeptCount() == 0) {
    m.Output.ShowStatus(debug_text::StatusNoHistory);
    return false;
  }
  return true;
}

void TDebugger::FinishRewind(const char* what, const std::string& notUndone) {
  RewindPending = Machine.RunInProgress;
  PrevValid_ = false;
  PendingStop_ = false;
  Refresh();
  ShowRewound(what, notUndone, KeptCount() == 0);
}

bool TDebugger::StepBack() {
  if (!CanStepBack()) return false;
  std::string notUndone;
  PopEntry(notUndone);
  FinishRewind(debug_text::StatusSteppedBack, notUndone);
  return true;
}

bool TDebugger::ForwardRunStopsHere() const {
  const TMachine& m = Machine;
  if (m.Breakpoints.BreakpointLookup(m.State.PC) != 0) return true;
  // As the fetch check: a logpoint writes and goes on, a condition is looked
  // at in the machine as it is, a hit count holds once it has been reached.
  for (const TCodeBreakpoint& b : Breakpoints_) {
    if (!b.Enabled || b.Log || b.Address != m.State.PC) continue;
    if (!b.Condition.IsTrue(TEvalContext{m.State, m.Z80Memory})) continue;
    if (b.Predicate && !(*b.Predicate)()) continue;
    if (b.HitCount <= 1 || b.Hits >= b.HitCount) return true;
  }
  return false;
}

bool TDebugger::WatchedWriteLedHere() const {
  const TMachine& m = Machine;
  const TZ80History& h = History_;
  if (KeptCount() == 0) return false;
  bool writes = false;
  for (const TWatchpoint& w : Watchpoints_)
    writes |= w.Enabled && !w.Log && (static_cast<unsigned>(w.Kind) & unsigned(TWatchKind::Write)) != 0;
  if (!writes) return false;
  // The newest kept step is the instruction run last before the machine got
  // here: its writes are those noted since its first.
  const uint16_t count = static_cast<uint16_t>(static_cast<uint16_t>(h.WriteCount) - StepAt(h.StepCount - 1).FirstWrite());
  const uint64_t first = h.WriteCount - count;
  for (uint64_t k = first; k < h.WriteCount; ++k) {
    const TZ80HistoryWrite& write = h.Writes[k & h.WriteMask];
    // The byte written: what a later write of the step to the same address
    // found there, or else what is there now.
    uint8_t value = m.Z80Memory[write.Address];
    for (uint64_t j = k + 1; j < h.WriteCount; ++j)
      if (h.Writes[j & h.WriteMask].Address == write.Address) {
        value = h.Writes[j & h.WriteMask].Old;
        break;
      }
    for (const TWatchpoint& w : Watchpoints_) {
      if (!w.Enabled || w.Log || (static_cast<unsigned>(w.Kind) & unsigned(TWatchKind::Write)) == 0) continue;
      if (write.Address < w.First || write.Address > w.Last) continue;
      if (!w.Condition.IsTrue(TEvalContext{m.State, m.Z80Memory, value, write.Address})) continue;
      if (w.HitCount <= 1 || w.Hits >= w.HitCount) return true;
    }
  }
  return false;
}

bool TDebugger::RunBack() {
  if (!CanStepBack()) return false;
  std::string notUndone;
  PopEntry(notUndone);
  while (!ForwardRunStopsHere() && !WatchedWriteLedHere() && PopEntry(notUndone)) {
  }
  FinishRewind(debug_text::StatusRanBack, notUndone);
  return true;
}

THistoryLine TDebugger::LineOf(uint64_t number, const TZ80State& before, const TZ80State& after) const {
  const TZ80HistoryStep& e = StepAt(number);
  THistoryLine line;
  line.Address = e.PC();
  // Decoded from the bytes as they were when the instruction ran; the BDOS
  // entry's own bytes tell whether it was serviced.
  static std::array<uint8_t, 65536> scratch{};
  for (int k = 0; k < 4; ++k) scratch[static_cast<uint16_t>(line.Address + k)] = e.Byte(k);
  line.CpmCall = IsCpmEntry(e.PC(), scratch);
  if (line.CpmCall) {
    // What ran there was the machine's service, not the bytes at the entry:
    // the history says so, as the trace does.
    line.Text = CpmCallText(line.Address);
  } else {
    TDecodedInstruction decoded = DecodeInstruction(scratch, line.Address);
    line.Bytes = std::move(decoded.Bytes);
    line.Text = std::move(decoded.Text);
    Symbols.ApplyTo(line.Text);
  }
  line.Changes = Changes(before, after);
  for (int k = 0; k < 4; ++k) scratch[static_cast<uint16_t>(line.Address + k)] = 0;
  return line;
}

std::vector<THistoryLine> TDebugger::HistoryListing(size_t count) const {
  Fill();
  const TZ80History& h = History_;
  const uint64_t newest = h.StepCount - (NewestNotRun() ? 1 : 0);
  const uint64_t available = HistoryCount();
  const uint64_t n = count < available ? count : available;
  // The states before each step, worked out from the newest back: the
  // seldom changed registers change only at their records.
  std::vector<TZ80State> states(n + 1);
  states[n] = newest < h.StepCount ? StateOf(newest) : Machine.State;
  TZ80State cold = Machine.State;
  uint64_t record = h.ColdCount;
  for (uint64_t k = n; k-- > 0;) {
    const uint64_t number = newest - n + k;
    record = PutBackRecords(record, number, cold);
    states[k] = cold;
    z80_restore_step(states[k], StepAt(number));
  }
  std::vector<THistoryLine> lines;
  lines.reserve(n);
  for (uint64_t k = 0; k < n; ++k) lines.push_back(LineOf(newest - n + k, states[k], states[k + 1]));
  return lines;
}

// ---- trace ------------------------------------------------------------------------------------------

bool TDebugger::OpenTrace(const std::string& fileName, std::string& error) {
  CloseTrace();
  TraceError_ = 0;
  Trace_ = std::fopen(fileName.c_str(), "w");
  if (!Trace_) {
    error = fileName + ": " + std::strerror(errno);
    return false;
  }
  TraceText_.reset(new char[TraceBlock]);
  TraceUsed_ = 0;
  TraceCodes_.reset(new TTraceCode[TraceCodeCount]);
  Machine.CountInstructions = true;
  Refresh();
  return true;
}

void TDebugger::CloseTrace() {
  if (!Trace_) return;
  WriteTraceText();
  errno = 0;
  if (std::fclose(Trace_) != 0 && TraceError_ == 0) TraceFailed();
  Trace_ = nullptr;
  TraceText_.reset();
  TraceCodes_.reset();
  Refresh();
}

std::string TDebugger::TraceLine(uint64_t tstates, const TZ80State& s, const std::array<uint8_t, 65536>& memory) {
  char code[TraceCodeMost];
  const size_t codeLength = TraceCodeText(code, memory, s.PC);
  char line[TraceLineMost];
  return std::string(line, TraceLineText(line, tstates, s, std::string_view(code, codeLength)));
}

// ---- breaking in -----------------------------------------------------------------------------

void TDebugger::BreakIn() {
  if (PendingStop_) return;
  PendingStop_ = true;
  Pending_ = TDebugStop{};
  Pending_.Kind = TDebugStopKind::BrokeIn;
  Pending_.PC = Machine.State.PC;
  Pending_.Text = debug_text::StatusBrokeIn + HexWord(Machine.State.PC);
  Refresh();
}
