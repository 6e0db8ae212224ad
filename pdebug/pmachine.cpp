#include "pdebug/pmachine.h"

#include <cstdio>

#include "pdebug/pcode.h"

const char NotAPSystemText[] = "not a p-System interpreter pz80 knows";

namespace {

using TMemory = std::array<uint8_t, 65536>;

uint16_t Word(const TMemory& m, unsigned address) {
  return uint16_t(m[address & 0xFFFF] | m[(address + 1) & 0xFFFF] << 8);
}

// Whether the bytes at address match pattern (-1: any byte).
bool Matches(const TMemory& m, unsigned address, const std::vector<int>& pattern) {
  for (size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] >= 0 && m[(address + i) & 0xFFFF] != pattern[i]) return false;
  return true;
}

// The first place in [from, from + span) where pattern matches, or -1.
int Search(const TMemory& m, unsigned from, unsigned span, const std::vector<int>& pattern) {
  for (unsigned a = from; a < from + span; ++a)
    if (Matches(m, a, pattern)) return int(a & 0xFFFF);
  return -1;
}

// The inner loop of the I.5 interpreter:
//   LD A,(BC); INC BC; ADD A,A; JP NC,sldc; LD H,page; LD L,A;
//   LD E,(HL); INC HL; LD D,(HL); EX DE,HL; JP (HL)
const std::vector<int> I5Loop = {0x0A, 0x03, 0x87, 0xD2, -1, -1, 0x26, -1, 0x6F, 0x5E, 0x23, 0x56, 0xEB, 0xE9};

// The word operand of an instruction found by pattern in a handler (the
// pattern's bytes at 1 and 2 are the operand), or 0.
uint16_t OperandIn(const TMemory& m, uint16_t handler, const std::vector<int>& pattern, unsigned span = 64) {
  const int at = Search(m, handler, span, pattern);
  return at < 0 ? 0 : Word(m, unsigned(at) + 1);
}

// Each place the loop's pattern matches, until try_ accepts one.
template <typename TTry>
bool EachMatch(const TMemory& m, const std::vector<int>& pattern, TTry try_) {
  for (unsigned a = 0; a + pattern.size() <= 0x10000; ++a)
    if (Matches(m, a, pattern) && try_(uint16_t(a))) return true;
  return false;
}

bool FindI5(const TMemory& m, TPMachineLayout& layout) {
  return EachMatch(m, I5Loop, [&](uint16_t loop) {
    const uint16_t table = uint16_t(m[(loop + 7) & 0xFFFF] << 8);
    auto handler = [&](int op) { return Word(m, table + unsigned((op * 2) & 0xFF)); };
    // RNP: LD HL,(MP); LD SP,HL ... LD A,(SEG); CP L
    const uint16_t rnp = handler(173);
    const uint16_t mp = OperandIn(m, rnp, {0x2A, -1, -1, 0xF9});
    const uint16_t seg = OperandIn(m, rnp, {0x3A, -1, -1, 0xBD});
    // UJP: a negative offset: LD HL,(JTAB)
    const uint16_t jtab = OperandIn(m, handler(185), {0x2A, -1, -1}, 32);
    // CGP: the static link pushed: LD HL,(BASE); PUSH HL
    const uint16_t base = OperandIn(m, handler(207), {0x2A, -1, -1, 0xE5}, 16);
    if (mp == 0 || seg == 0 || jtab == 0 || base == 0) return false;
    layout.Kind = TPSystemKind::I5;
    layout.Dispatch = loop;
    layout.Table = table;
    layout.MPVar = mp;
    layout.SEGVar = seg;
    layout.JTABVar = jtab;
    layout.BASEVar = base;
    // The error path: LD (NUMBER),HL ... LD HL,(IPC); LD (AT),HL;
    // LD BC,errorIPC; NOP; JP dispatch, where errorIPC holds CXP 0,2.
    EachMatch(m, {0x01, -1, -1, 0x00, 0xC3, loop & 0xFF, loop >> 8}, [&](uint16_t at) {
      const uint16_t ipc = Word(m, at + 1u);
      if (m[ipc] != 205 || m[uint16_t(ipc + 1)] != 0 || m[uint16_t(ipc + 2)] != 2) return false;
      // Back from it: LD (AT),HL just before, LD (NUMBER),HL a little earlier.
      if (m[uint16_t(at - 3)] != 0x22) return false;
      layout.ErrorAtVar = Word(m, at - 2u);
      for (unsigned back = 6; back < 24; ++back)
        if (m[uint16_t(at - back)] == 0x22 && m[uint16_t(at - back - 2)] == 0x26) {  // LD H,0; LD (NUMBER),HL
          layout.ErrorNumberVar = Word(m, at - back + 1u);
          break;
        }
      layout.ErrorIPC = ipc;
      return layout.ErrorNumberVar != 0;
    });
    return true;
  });
}

// The inner loop of the IV interpreter (relocated where it is loaded: the
// table's page is filled in then):
//   LD A,(BC); INC BC; ADD A,A; LD L,A; LD H,page; JP C,high;
//   DEC H; LD E,(HL); INC L; LD D,(HL); EX DE,HL; JP (HL)
// Opcodes 128..255 have their handlers at the page, 0..127 the page below.
const std::vector<int> IVLoop = {0x0A, 0x03, 0x87, 0x6F, 0x26, -1, 0xDA, -1, -1, 0x25, 0x5E, 0x2C, 0x56, 0xEB, 0xE9};

bool FindIV(const TMemory& m, TPMachineLayout& layout) {
  // The interpreter holds more than one copy of its loop; the one in use
  // has its page filled in, and its RPU handler (150), the return, shows
  // MP (LD HL,(MP); LD SP,HL) and before it the current environment record,
  // compared with the caller's (LD D,(HL); LD HL,(EREC)).
  return EachMatch(m, IVLoop, [&](uint16_t loop) {
    const uint16_t table = uint16_t(m[(loop + 5) & 0xFFFF] << 8);
    if (table == 0) return false;
    const uint16_t rpu = Word(m, table + unsigned((150 * 2) & 0xFF));
    const uint16_t mp = OperandIn(m, rpu, {0x2A, -1, -1, 0xF9}, 80);
    const int erecAt = Search(m, rpu, 40, {0x56, 0x2A, -1, -1});
    if (mp == 0 || erecAt < 0) return false;
    layout.Kind = TPSystemKind::IV;
    layout.Dispatch = loop;
    layout.Table = table;
    layout.MPVar = mp;
    layout.SEGVar = Word(m, unsigned(erecAt) + 2);
    return true;
  });
}

std::string Hex4(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "$%04X", v & 0xFFFFu);
  return text;
}

// A procedure's entry from its attribute table (self-relative, below JTAB).
uint16_t EntryOf(const TMemory& m, uint16_t jtab) {
  const uint16_t at = uint16_t(jtab - 2);
  return uint16_t(at - Word(m, at));
}

}  // namespace

bool FindPMachine(const TMemory& memory, TPMachineLayout& layout, std::string& why) {
  layout = {};
  if (FindI5(memory, layout)) return true;
  layout = {};
  if (FindIV(memory, layout)) return true;
  layout = {};
  why = NotAPSystemText;
  return false;
}

bool TPMachine::Find(const TMemory& memory) {
  Why.clear();
  return FindPMachine(memory, Layout, Why);
}

TPRegisters TPMachine::Registers(const TMemory& m, const TZ80State& state) const {
  TPRegisters r;
  if (!Found()) return r;
  r.IPC = state.BC;
  r.SP = state.SP;
  r.MP = Word(m, Layout.MPVar);
  if (Layout.Kind == TPSystemKind::IV) {
    // IV names the segment by its environment record; procedures are not
    // told apart here.
    r.SEG = Word(m, Layout.SEGVar);
    r.Segment = r.Procedure = r.Offset = -1;
    return r;
  }
  r.JTAB = Word(m, Layout.JTABVar);
  r.SEG = Word(m, Layout.SEGVar);
  r.BASE = Word(m, Layout.BASEVar);
  r.Procedure = m[r.JTAB];
  r.Level = int8_t(m[uint16_t(r.JTAB + 1)]);
  r.Segment = m[r.SEG];
  r.Entry = EntryOf(m, r.JTAB);
  r.Offset = int(uint16_t(r.IPC - r.Entry));
  r.ParamSize = Word(m, uint16_t(r.JTAB - 6));
  r.DataSize = Word(m, uint16_t(r.JTAB - 8));
  return r;
}

std::vector<TPFrame> TPMachine::CallChain(const TMemory& m, const TZ80State& state, size_t maxFrames) const {
  std::vector<TPFrame> chain;
  if (!Found() || maxFrames == 0) return chain;
  const TPRegisters r = Registers(m, state);
  TPFrame f;
  f.Segment = r.Segment;
  f.Procedure = r.Procedure;
  f.Level = r.Level;
  f.IPC = r.IPC;
  f.MP = r.MP;
  f.JTAB = r.JTAB;
  f.Entry = r.Entry;
  f.Offset = r.Offset;
  chain.push_back(f);
  uint16_t mp = r.MP;
  while (Layout.Kind == TPSystemKind::IV && chain.size() < maxFrames) {
    // IV's record: static link, dynamic link, the caller's IPC, its environment.
    const uint16_t dynamic = Word(m, uint16_t(mp + 2));
    if (dynamic == mp || dynamic == 0 || dynamic < mp) break;
    TPFrame caller;
    caller.Segment = caller.Procedure = caller.Offset = -1;
    caller.IPC = Word(m, uint16_t(mp + 4));
    caller.JTAB = Word(m, uint16_t(mp + 6));
    caller.MP = dynamic;
    chain.push_back(caller);
    mp = dynamic;
  }
  while (Layout.Kind == TPSystemKind::I5 && chain.size() < maxFrames) {
    // The record at MP names the caller: its JTAB, SEG and the IPC it goes on at.
    const uint16_t dynamic = Word(m, uint16_t(mp + 2));
    if (dynamic == mp || dynamic == 0 || dynamic < mp) break;  // the outermost record
    TPFrame caller;
    caller.JTAB = Word(m, uint16_t(mp + 4));
    const uint16_t seg = Word(m, uint16_t(mp + 6));
    caller.IPC = Word(m, uint16_t(mp + 8));
    caller.MP = dynamic;
    caller.Segment = m[seg];
    caller.Procedure = m[caller.JTAB];
    caller.Level = int8_t(m[uint16_t(caller.JTAB + 1)]);
    caller.Entry = EntryOf(m, caller.JTAB);
    caller.Offset = int(uint16_t(caller.IPC - caller.Entry));
    chain.push_back(caller);
    mp = dynamic;
  }
  return chain;
}

std::vector<uint16_t> TPMachine::StackTop(const TMemory& m, const TZ80State& state, size_t count) const {
  std::vector<uint16_t> words;
  for (size_t i = 0; i < count; ++i) words.push_back(Word(m, unsigned(state.SP + 2 * i)));
  return words;
}

std::string PRegistersText(const TPRegisters& r) {
  char text[200];
  if (r.Segment < 0) {
    std::snprintf(text, sizeof text, "IV  IPC=%04X SP=%04X MP=%04X EREC=%04X", r.IPC, r.SP, r.MP, r.SEG);
    return text;
  }
  std::snprintf(text, sizeof text, "S# %d, P# %d, I# %d (level %d)  IPC=%04X SP=%04X MP=%04X BASE=%04X JTAB=%04X SEG=%04X",
                r.Segment, r.Procedure, r.Offset, r.Level, r.IPC, r.SP, r.MP, r.BASE, r.JTAB, r.SEG);
  return text;
}

std::string PFrameText(const TPFrame& f) {
  char text[120];
  if (f.Segment < 0) {
    std::snprintf(text, sizeof text, "IPC %s, MP %s, EREC %s", Hex4(f.IPC).c_str(), Hex4(f.MP).c_str(),
                  Hex4(f.JTAB).c_str());
    return text;
  }
  std::snprintf(text, sizeof text, "S# %d, P# %d, I# %d  (IPC %s, MP %s)", f.Segment, f.Procedure, f.Offset,
                Hex4(f.IPC).c_str(), Hex4(f.MP).c_str());
  return text;
}

std::string PCodeListing(const TMemory& memory, const TPRegisters& r, int count) {
  std::string out;
  if (r.Segment < 0) {
    // IV's instruction set is not I.5's: its opcode only.
    char line[64];
    std::snprintf(line, sizeof line, "> %04X  opcode %d (IV p-code is not disassembled)\n", r.IPC, memory[r.IPC]);
    return count > 0 ? line : "";
  }
  uint16_t at = r.IPC;
  for (int i = 0; i < count; ++i) {
    const TPInstruction ins = DecodePCode(memory, at, r.JTAB);
    char line[40];
    std::snprintf(line, sizeof line, "%s %04X %5d  ", i == 0 ? ">" : " ", at, int(uint16_t(at - r.Entry)));
    out += line + ins.Text + "\n";
    if (ins.Length == 0) break;
    at = uint16_t(at + ins.Length);
  }
  return out;
}
