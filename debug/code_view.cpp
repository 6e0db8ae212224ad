#include "debug/code_view.h"

#include <map>

#include "debug/debugger.h"

uint16_t PreviousInstruction(const TCodeMemory& memory, uint16_t address) {
  constexpr int Reach = 24;
  std::map<uint16_t, int> votes;
  for (int back = Reach; back >= 1; --back) {
    uint16_t at = static_cast<uint16_t>(address - back);
    uint16_t last = at;
    int walked = 0;
    while (walked < back) {
      last = at;
      const uint16_t length = InstructionLength(memory, at);
      at = static_cast<uint16_t>(at + length);
      walked += length;
    }
    if (walked == back) ++votes[last];
  }
  uint16_t best = static_cast<uint16_t>(address - 1);
  int bestVotes = 0;
  for (const auto& [start, count] : votes) {
    // On a tie the nearer start wins: a shorter decoding is the likelier one.
    const bool nearer = static_cast<uint16_t>(address - start) < static_cast<uint16_t>(address - best);
    if (count > bestVotes || (count == bestVotes && nearer)) {
      best = start;
      bestVotes = count;
    }
  }
  return best;
}

std::vector<uint16_t> TCodeView::Addresses(const TCodeMemory& memory) const {
  std::vector<uint16_t> out;
  uint16_t at = Top;
  for (int i = 0; i < LineCount; ++i) {
    out.push_back(at);
    at = static_cast<uint16_t>(at + InstructionLength(memory, at));
  }
  return out;
}

bool TCodeView::FollowPC(const TCodeMemory& memory, uint16_t pc) {
  const std::vector<uint16_t> shown = Addresses(memory);
  for (size_t i = 0; i + 1 < shown.size(); ++i)
    if (shown[i] == pc) return false;
  // With one line there is no room for context: PC is the line.
  if (LineCount == 1 && !shown.empty() && shown[0] == pc) return false;
  uint16_t top = pc;
  for (int i = 0; i < ContextLines && i + 2 < LineCount; ++i) top = PreviousInstruction(memory, top);
  Top = top;
  return true;
}

void TCodeView::Scroll(const TCodeMemory& memory, int lines) {
  for (; lines > 0; --lines) Top = static_cast<uint16_t>(Top + InstructionLength(memory, Top));
  for (; lines < 0; ++lines) Top = PreviousInstruction(memory, Top);
}

std::vector<TCodeLine> TCodeView::Lines(const TCodeMemory& memory, uint16_t pc, const TBreakpoints& table,
                                        const TDebugger* debugger, const TSymbolTable& names) const {
  std::vector<TCodeLine> lines;
  for (uint16_t address : Addresses(memory)) {
    TCodeLine line;
    line.Address = address;
    if (const std::string* name = names.NameAt(address)) line.Label = *name;
    TDecodedInstruction decoded = DecodeInstruction(memory, address);
    line.Bytes = std::move(decoded.Bytes);
    line.Text = std::move(decoded.Text);
    names.ApplyTo(line.Text);
    line.Current = address == pc;
    line.TableBreakpoint = table.Count != 0 && table.BreakpointLookup(address) > 0;
    if (debugger) {
      for (const TCodeBreakpoint& b : debugger->Breakpoints()) {
        if (b.Address != address) continue;
        TCodeMark mark = TCodeMark::Disabled;
        if (b.Enabled) {
          mark = b.Log ? TCodeMark::Logpoint
                 : (!b.Condition.Empty() || b.HitCount > 1) ? TCodeMark::Conditional
                                                            : TCodeMark::Breakpoint;
        }
        // An enabled breakpoint outranks a disabled one; a pausing one a logpoint.
        const auto rank = [](TCodeMark m) {
          switch (m) {
            case TCodeMark::Breakpoint: return 4;
            case TCodeMark::Conditional: return 3;
            case TCodeMark::Logpoint: return 2;
            case TCodeMark::Disabled: return 1;
            default: return 0;
          }
        };
        if (rank(mark) > rank(line.Mark)) {
          line.Mark = mark;
          line.BreakpointId = b.Id;
        }
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::optional<uint16_t> BranchTarget(const TCodeMemory& memory, uint16_t address) {
  const uint8_t op = memory[address];
  auto at = [&](int offset) { return memory[static_cast<uint16_t>(address + offset)]; };
  const auto absolute = [&] { return static_cast<uint16_t>(at(1) | at(2) << 8); };
  // DJNZ, JR and JR cc count from the instruction after their two bytes.
  const auto relative = [&] { return static_cast<uint16_t>(address + 2 + static_cast<int8_t>(at(1))); };
  if (op == 0x10 || op == 0x18 || (op & 0xE7) == 0x20) return relative();  // DJNZ, JR, JR cc
  if (op == 0xC3 || op == 0xCD) return absolute();                          // JP, CALL
  if ((op & 0xC7) == 0xC2 || (op & 0xC7) == 0xC4) return absolute();        // JP cc, CALL cc
  if ((op & 0xC7) == 0xC7) return static_cast<uint16_t>(op & 0x38);          // RST p
  return std::nullopt;
}

bool ToggleCodeBreakpoint(TDebugger& debugger, uint16_t address) {
  std::vector<int> ids;
  for (const TCodeBreakpoint& b : debugger.Breakpoints())
    if (b.Address == address) ids.push_back(b.Id);
  if (!ids.empty()) {
    for (int id : ids) debugger.Remove(id);
    return false;
  }
  TExprError error;
  debugger.AddBreakpoint(address, "", error);
  return true;
}
