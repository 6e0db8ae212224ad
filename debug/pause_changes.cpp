#include "debug/pause_changes.h"

#include "text/text.h"

namespace {

constexpr const char* Names[] = {"A",   "F",   "BC",  "DE",  "HL", "IX", "IY",  "SP", "PC",
                                 "AF'", "BC'", "DE'", "HL'", "I",  "R",  "IFF", "IM"};
static_assert(sizeof Names / sizeof Names[0] == static_cast<size_t>(TRegisterName::Count));

bool IsByteRegister(TRegisterName name) {
  switch (name) {
    case TRegisterName::A: case TRegisterName::F: case TRegisterName::I: case TRegisterName::R:
    case TRegisterName::IFF: case TRegisterName::IM:
      return true;
    default:
      return false;
  }
}

}  // namespace

const char* RegisterNameText(TRegisterName name) {
  const auto index = static_cast<size_t>(name);
  return index < static_cast<size_t>(TRegisterName::Count) ? Names[index] : "";
}

uint16_t RegisterValue(const TZ80State& s, TRegisterName name) {
  switch (name) {
    case TRegisterName::A: return s.A;
    case TRegisterName::F: return z80_pack_flags(s.Flags);
    case TRegisterName::BC: return s.BC;
    case TRegisterName::DE: return s.DE;
    case TRegisterName::HL: return s.HL;
    case TRegisterName::IX: return s.IX;
    case TRegisterName::IY: return s.IY;
    case TRegisterName::SP: return s.SP;
    case TRegisterName::PC: return s.PC;
    case TRegisterName::AltAF: return static_cast<uint16_t>(s.AltA << 8 | z80_pack_flags(s.AltFlags));
    case TRegisterName::AltBC: return s.AltBC;
    case TRegisterName::AltDE: return s.AltDE;
    case TRegisterName::AltHL: return s.AltHL;
    case TRegisterName::I: return s.I;
    case TRegisterName::R: return s.R;
    case TRegisterName::IFF: return static_cast<uint16_t>((s.IFF1 ? 2 : 0) | (s.IFF2 ? 1 : 0));
    case TRegisterName::IM: return s.IM;
    default: return 0;
  }
}

std::string RegisterValueText(const TZ80State& state, TRegisterName name) {
  return HexStr(RegisterValue(state, name), IsByteRegister(name) ? 2 : 4);
}

TPauseChanges::TPauseChanges()
    : Memory_(std::make_unique<std::array<uint8_t, 65536>>()),
      Changed_(std::make_unique<std::array<uint8_t, 65536>>()) {
  Changed_->fill(0);
}

void TPauseChanges::Pause(const TZ80State& state, const std::array<uint8_t, 65536>& memory) {
  Previous_ = Current_;
  HavePrevious_ = HaveMemory_;
  Current_ = state;
  ChangedCount_ = 0;
  if (HaveMemory_) {
    for (size_t i = 0; i < memory.size(); ++i) {
      const bool differs = (*Memory_)[i] != memory[i];
      (*Changed_)[i] = differs;
      ChangedCount_ += differs;
    }
  } else {
    Changed_->fill(0);
  }
  *Memory_ = memory;
  HaveMemory_ = true;
}

void TPauseChanges::Clear() {
  HavePrevious_ = HaveMemory_ = false;
  Changed_->fill(0);
  ChangedCount_ = 0;
}

bool TPauseChanges::RegisterChanged(TRegisterName name) const {
  return HavePrevious_ && RegisterValue(Previous_, name) != RegisterValue(Current_, name);
}

bool TPauseChanges::FlagChanged(int bit) const {
  if (!HavePrevious_ || bit < 0 || bit >= FlagBitCount) return false;
  return (Previous_.Flags[bit] != 0) != (Current_.Flags[bit] != 0);
}

std::string TPauseChanges::ChangedRegisterText() const {
  std::string out;
  for (size_t i = 0; i < static_cast<size_t>(TRegisterName::Count); ++i) {
    if (!RegisterChanged(static_cast<TRegisterName>(i))) continue;
    if (!out.empty()) out += ' ';
    out += Names[i];
  }
  return out;
}
