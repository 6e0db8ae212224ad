#include "pdebug/pcode.h"

#include <cstdio>

namespace {

using O = TPOperands;

// Opcodes 128..255, in order.
constexpr TPOpcode High[128] = {
    {"ABI", O::None},  {"ABR", O::None},   {"ADI", O::None},  {"ADR", O::None},  {"LAND", O::None},
    {"DIF", O::None},  {"DVI", O::None},   {"DVR", O::None},  {"CHK", O::None},  {"FLO", O::None},
    {"FLT", O::None},  {"INN", O::None},   {"INT", O::None},  {"LOR", O::None},  {"MODI", O::None},
    {"MPI", O::None},  {"MPR", O::None},   {"NGI", O::None},  {"NGR", O::None},  {"LNOT", O::None},
    {"SRS", O::None},  {"SBI", O::None},   {"SBR", O::None},  {"SGS", O::None},  {"SQI", O::None},
    {"SQR", O::None},  {"STO", O::None},   {"IXS", O::None},  {"UNI", O::None},  {"S2P", O::None},
    {"CSP", O::UB},    {"LDCN", O::None},  {"ADJ", O::UB},    {"FJP", O::SB},    {"INC", O::B},
    {"IND", O::B},     {"IXA", O::B},      {"LAO", O::B},     {"LCA", O::LCA},   {"LDO", O::B},
    {"MOV", O::B},     {"MVB", O::B},      {"SAS", O::UB},    {"SRO", O::B},     {"XJP", O::XJP},
    {"RNP", O::UB},    {"CIP", O::UB},     {"EQU", O::Compare}, {"GEQ", O::Compare}, {"GTR", O::Compare},
    {"LDA", O::DB_B},  {"LDC", O::LDC},    {"LEQ", O::Compare}, {"LES", O::Compare}, {"LOD", O::DB_B},
    {"NEQ", O::Compare}, {"STR", O::DB_B}, {"UJP", O::SB},    {"LDP", O::None},  {"STP", O::None},
    {"LDM", O::UB},    {"STM", O::UB},     {"LDB", O::None},  {"STB", O::None},  {"IXP", O::UB_UB},
    {"RBP", O::UB},    {"CBP", O::UB},     {"EQUI", O::None}, {"GEQI", O::None}, {"GTRI", O::None},
    {"LLA", O::B},     {"LDCI", O::W},     {"LEQI", O::None}, {"LESI", O::None}, {"LDL", O::B},
    {"NEQI", O::None}, {"STL", O::B},      {"CXP", O::UB_UB}, {"CLP", O::UB},    {"CGP", O::UB},
    {"S1P", O::None},  {"IXB", O::None},   {"BYT", O::None},  {"EFJ", O::SB},    {"NFJ", O::SB},
    {"BPT", O::B},     {"XIT", O::None},   {"NOP", O::None},
    {"SLDL1", O::None},  {"SLDL2", O::None},  {"SLDL3", O::None},  {"SLDL4", O::None},
    {"SLDL5", O::None},  {"SLDL6", O::None},  {"SLDL7", O::None},  {"SLDL8", O::None},
    {"SLDL9", O::None},  {"SLDL10", O::None}, {"SLDL11", O::None}, {"SLDL12", O::None},
    {"SLDL13", O::None}, {"SLDL14", O::None}, {"SLDL15", O::None}, {"SLDL16", O::None},
    {"SLDO1", O::None},  {"SLDO2", O::None},  {"SLDO3", O::None},  {"SLDO4", O::None},
    {"SLDO5", O::None},  {"SLDO6", O::None},  {"SLDO7", O::None},  {"SLDO8", O::None},
    {"SLDO9", O::None},  {"SLDO10", O::None}, {"SLDO11", O::None}, {"SLDO12", O::None},
    {"SLDO13", O::None}, {"SLDO14", O::None}, {"SLDO15", O::None}, {"SLDO16", O::None},
    {"SIND0", O::None},  {"SIND1", O::None},  {"SIND2", O::None},  {"SIND3", O::None},
    {"SIND4", O::None},  {"SIND5", O::None},  {"SIND6", O::None},  {"SIND7", O::None},
};
static_assert(sizeof(High) / sizeof(High[0]) == 128);

constexpr TPOpcode Sldc = {"SLDC", O::None};

std::string Hex4(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "$%04X", v & 0xFFFFu);
  return text;
}

// Reads bytes of either a 64K memory (wrapping) or a code file (bounded).
template <typename TBytes>
struct TReader {
  const TBytes& Bytes;
  size_t Size;
  bool Wrap;
  bool Short = false;
  uint8_t At(size_t i) {
    if (Wrap) return Bytes[i & 0xFFFF];
    if (i >= Size) {
      Short = true;
      return 0;
    }
    return Bytes[i];
  }
  uint16_t Word(size_t i) { return uint16_t(At(i) | At(i + 1) << 8); }
};

template <typename TBytes>
TPInstruction Decode(TReader<TBytes>& r, size_t address, size_t jtab) {
  TPInstruction ins;
  ins.Address = uint16_t(address);
  const uint8_t op = r.At(address);
  ins.Opcode = op;
  const TPOpcode& code = PCodeOpcode(op);
  ins.Name = code.Name;
  size_t p = address + 1;
  std::string text = ins.Name;
  auto big = [&]() {
    const uint8_t first = r.At(p++);
    if (first < 128) return int(first);
    return int((first & 0x7F) << 8 | r.At(p++));
  };
  auto jump = [&](int offset) {
    ins.IsJump = true;
    if (offset >= 0) {
      ins.Target = uint16_t(p + size_t(offset));
      text += " " + Hex4(ins.Target);
    } else if (jtab != 0) {
      // An entry of the jump table, self-relative.
      const size_t entry = jtab + size_t(int64_t(offset));
      ins.Target = uint16_t(entry - r.Word(entry));
      text += " " + Hex4(ins.Target);
    } else {
      text += " jump table " + std::to_string(offset);
    }
  };
  switch (code.Operands) {
    case O::None:
      if (op < 128) {
        ins.Operands.push_back(op);
        text += " " + std::to_string(op);
      }
      break;
    case O::UB: {
      const int v = r.At(p++);
      ins.Operands.push_back(v);
      text += " " + std::to_string(v);
      break;
    }
    case O::SB: {
      const int v = int8_t(r.At(p++));
      ins.Operands.push_back(v);
      jump(v);
      break;
    }
    case O::B: {
      const int v = big();
      ins.Operands.push_back(v);
      text += " " + std::to_string(v);
      break;
    }
    case O::DB_B: {
      const int level = r.At(p++);
      const int offset = big();
      ins.Operands = {level, offset};
      text += " " + std::to_string(level) + "," + std::to_string(offset);
      break;
    }
    case O::UB_UB: {
      const int a = r.At(p++), b = r.At(p++);
      ins.Operands = {a, b};
      text += " " + std::to_string(a) + "," + std::to_string(b);
      break;
    }
    case O::W: {
      const int v = int16_t(r.Word(p));
      p += 2;
      ins.Operands.push_back(v);
      text += " " + std::to_string(v);
      break;
    }
    case O::Compare: {
      const int type = r.At(p++);
      ins.Operands.push_back(type);
      static const char* const Types[] = {"REAL", "STRING", "BOOLEAN", "POWER", "BYTE", "WORD"};
      if (type >= 2 && type <= 12 && type % 2 == 0)
        text += std::string(" ") + Types[type / 2 - 1];
      else
        text += " type " + std::to_string(type);
      if (type == 10 || type == 12) {
        const int size = big();
        ins.Operands.push_back(size);
        text += " " + std::to_string(size);
      }
      break;
    }
    case O::LCA: {
      const int length = r.At(p++);
      ins.Operands.push_back(length);
      std::string s;
      for (int i = 0; i < length; ++i) {
        const uint8_t c = r.At(p + size_t(i));
        s += (c >= 32 && c < 127) ? char(c) : '.';
        if (c == '\'') s += '\'';
      }
      p += size_t(length);
      text += " '" + s + "'";
      break;
    }
    case O::LDC: {
      const int count = r.At(p++);
      ins.Operands.push_back(count);
      if (p & 1) ++p;
      text += " " + std::to_string(count) + " words";
      p += size_t(2 * count);
      break;
    }
    case O::XJP: {
      if (p & 1) ++p;
      const int low = int16_t(r.Word(p)), high = int16_t(r.Word(p + 2));
      ins.Operands = {low, high};
      p += 4;
      text += " " + std::to_string(low) + ".." + std::to_string(high);
      // The UJP for "none of them", then the cases.
      p += 2;
      if (high >= low && high - low < 4096) p += size_t(2 * (high - low + 1));
      break;
    }
  }
  // Operands skipped over unread (LDC's words, XJP's cases) must be there too.
  if (!r.Wrap && p > r.Size) r.Short = true;
  ins.Length = uint16_t(p - address);
  ins.Text = text;
  ins.IsCall = op == 174 || op == 194 || op == 205 || op == 206 || op == 207;
  ins.IsReturn = op == 173 || op == 193 || op == 214;
  if (r.Short) ins.Length = 0;
  return ins;
}

}  // namespace

const TPOpcode& PCodeOpcode(uint8_t opcode) { return opcode < 128 ? Sldc : High[opcode - 128]; }

TPInstruction DecodePCode(const std::array<uint8_t, 65536>& memory, uint16_t address, uint16_t jtab) {
  TReader<std::array<uint8_t, 65536>> r{memory, memory.size(), true};
  return Decode(r, address, jtab);
}

TPInstruction DecodePCode(const std::vector<uint8_t>& code, size_t offset, size_t jtab) {
  TReader<std::vector<uint8_t>> r{code, code.size(), false};
  return Decode(r, offset, jtab);
}
