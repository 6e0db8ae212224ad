// The p-code disassembler: its names against the system's own opcode table
// (OPCODES.I5 on the I.5 system disc), each operand layout on a small byte
// table, and every procedure of the system's own programs decoded from its
// entry to its exit. The code file reader on files that are not code files.
#include "pdebug/pcode.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "disc/psystem_volume.h"
#include "pdebug/code_file.h"
#include "tests/pdebug/psystem_fixture.h"

namespace {

// A file off the I.5 system disc (empty when the disc is not at hand).
std::vector<uint8_t> I5File(const std::string& name) {
  std::vector<uint8_t> image = ReadWholeFile(I5Folder + "ucsd-i5-1.dsk");
  if (image.size() != PsystemDiscBytes) return {};
  std::string error;
  auto volume = psys::TVolume::Open(std::move(image), std::nullopt, error);
  if (!volume) return {};
  const psys::TEntry* entry = volume->Find(name);
  return entry ? volume->ReadFile(*entry) : std::vector<uint8_t>{};
}

TEST(PCode, OpcodeNamesAreTheSystemsOwn) {
  const std::vector<uint8_t> table = I5File("OPCODES.I5");
  if (table.empty()) GTEST_SKIP() << "the I.5 system disc is not at hand";
  // Eight characters a name, blank-padded: 75 names of types and standard
  // procedures, then SLDC (opcodes 0..127), then opcodes 128..255 in order.
  auto name = [&](size_t index) {
    std::string text(table.begin() + std::ptrdiff_t(8 * index), table.begin() + std::ptrdiff_t(8 * index + 8));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  };
  ASSERT_GE(table.size(), size_t(8 * (76 + 128)));
  for (int op = 0; op < 128; op += 37) EXPECT_EQ(PCodeOpcode(uint8_t(op)).Name, name(75)) << op;
  for (int op = 128; op < 256; ++op) EXPECT_EQ(PCodeOpcode(uint8_t(op)).Name, name(size_t(76 + op - 128))) << op;
}

struct TDecodeCase {
  std::vector<uint8_t> Bytes;  // at 1000h (even)
  std::string Text;
  uint16_t Length;
};

TEST(PCode, DecodesEachOperandLayout) {
  const std::vector<TDecodeCase> cases = {
      {{0x05}, "SLDC 5", 1},
      {{0x7F}, "SLDC 127", 1},
      {{0x82}, "ADI", 1},
      {{0xD8}, "SLDL1", 1},
      {{0xFF}, "SIND7", 1},
      {{0x9E, 0x28}, "CSP 40", 2},                    // UB
      {{0xCA, 0x03}, "LDL 3", 2},                     // B, one byte
      {{0xCA, 0x81, 0x02}, "LDL 258", 3},             // B, two bytes
      {{0xB6, 0x02, 0x85, 0x00}, "LOD 2,1280", 4},    // DB,B
      {{0xCD, 0x07, 0x03}, "CXP 7,3", 3},             // UB,UB
      {{0xC7, 0x34, 0x12}, "LDCI 4660", 3},           // W
      {{0xC7, 0xFF, 0xFF}, "LDCI -1", 3},
      {{0xB9, 0x04}, "UJP $1006", 2},                 // SB forward: after the operand + 4
      {{0xAF, 0x04}, "EQU STRING", 2},                // compare: a type
      {{0xAF, 0x0C, 0x05}, "EQU WORD 5", 3},          // word arrays carry a size
      {{0xA6, 0x03, 'A', '\'', 'C'}, "LCA 'A''C'", 5}, // the string's characters
      {{0xB3, 0x02, 0x00, 0x00, 0x00, 0x00}, "LDC 2 words", 6},  // the words from the next even address
      // XJP: pad, low 1, high 3, UJP over, three cases.
      {{0xAC, 0x00, 0x01, 0x00, 0x03, 0x00, 0xB9, 0x06, 0, 0, 0, 0, 0, 0}, "XJP 1..3", 14},
  };
  for (const TDecodeCase& c : cases) {
    std::array<uint8_t, 65536> memory{};
    for (size_t i = 0; i < c.Bytes.size(); ++i) memory[0x1000 + i] = c.Bytes[i];
    const TPInstruction ins = DecodePCode(memory, 0x1000, 0);
    EXPECT_EQ(ins.Text, c.Text);
    EXPECT_EQ(ins.Length, c.Length) << c.Text;
  }
}

TEST(PCode, AJumpWithANegativeOffsetGoesThroughTheJumpTable) {
  std::array<uint8_t, 65536> memory{};
  // JTAB at 2000h; the entry at JTAB-10 (1FF6h) holds 0x0F6: back to 1F00h.
  memory[0x1F00] = 0xA1;  // FJP -10
  memory[0x1F01] = 0xF6;
  memory[0x1FF6] = 0xF6;
  memory[0x1FF7] = 0x00;
  const TPInstruction ins = DecodePCode(memory, 0x1F00, 0x2000);
  EXPECT_TRUE(ins.IsJump);
  EXPECT_EQ(ins.Target, 0x1F00);
  EXPECT_EQ(ins.Text, "FJP $1F00");
  EXPECT_EQ(DecodePCode(memory, 0x1F00, 0).Text, "FJP jump table -10");
}

// The system's own programs: every procedure decodes from its entry to
// exactly its exit code and on to its return, and every jump lands on the
// start of an instruction of its procedure.
TEST(PCode, EveryProcedureOfTheSystemsProgramsDecodesFromEntryToExit) {
  for (const char* name : {"SYSTEM.COMPILER", "SYSTEM.FILER", "SYSTEM.EDITOR", "SYSTEM.LINKER"}) {
    const std::vector<uint8_t> bytes = I5File(name);
    if (bytes.empty()) GTEST_SKIP() << "the I.5 system disc is not at hand";
    TCodeFile file;
    std::string error;
    ASSERT_TRUE(ReadCodeFile(bytes, file, error)) << name << ": " << error;
    EXPECT_TRUE(file.Problems.empty()) << name << ": " << file.Problems.front();
    int procedures = 0;
    for (const TCodeSegment& seg : file.Segments) {
      for (const TCodeProcedure& proc : seg.Procedures) {
        if (proc.Number == 0) continue;  // assembly
        ++procedures;
        const std::string where = std::string(name) + " " + seg.Name + " P# " + std::to_string(proc.Number);
        std::set<size_t> starts;
        std::vector<TPInstruction> jumps;
        size_t at = proc.Entry;
        bool returned = false;
        while (at < proc.Jtab && !returned) {
          const TPInstruction ins = DecodePCode(seg.Code, at, proc.Jtab);
          ASSERT_GT(ins.Length, 0) << where << " at " << at;
          starts.insert(at);
          if (ins.IsJump) jumps.push_back(ins);
          if (at < proc.Exit) {
            ASSERT_LE(at + ins.Length, proc.Exit) << where << ": " << ins.Text << " runs past the exit";
          }
          returned = at >= proc.Exit && ins.IsReturn;
          at += ins.Length;
        }
        EXPECT_TRUE(returned) << where;
        EXPECT_TRUE(starts.count(proc.Exit)) << where;
        for (const TPInstruction& j : jumps) EXPECT_TRUE(starts.count(j.Target)) << where << ": " << j.Text;
      }
    }
    EXPECT_GT(procedures, 20) << name;
  }
}

TEST(CodeFile, RefusesWhatIsNoCodeFile) {
  std::string error;
  TCodeFile file;
  EXPECT_FALSE(ReadCodeFile(std::vector<uint8_t>(100, 0), file, error));
  EXPECT_EQ(error, "not a code file: shorter than its segment dictionary (512 bytes)");
  EXPECT_FALSE(ReadCodeFile(std::vector<uint8_t>(512, 0), file, error));
  EXPECT_EQ(error, "not a code file: its segment dictionary names no segment");
  std::vector<uint8_t> outside(1024, ' ');
  outside[0] = 1, outside[1] = 0, outside[2] = 0x00, outside[3] = 0x04;  // block 1, 1024 bytes: past the end
  EXPECT_FALSE(ReadCodeFile(outside, file, error));
  EXPECT_EQ(error, "not a code file: segment 0 () lies outside the file");
}

TEST(CodeFile, AProcedurePointingOutsideItsSegmentIsLeftOutAndSaidSo) {
  std::vector<uint8_t> bytes(1024, 0);
  bytes[0] = 1, bytes[2] = 8;  // segment 0 at block 1, 8 bytes
  for (int i = 0; i < 8; ++i) bytes[size_t(64 + i)] = uint8_t("PROG    "[i]);
  // The code: a pointer that leads back past the code's start, then segment 1 with one procedure.
  bytes[512 + 4] = 0xFF, bytes[512 + 5] = 0x7F;
  bytes[512 + 6] = 1, bytes[512 + 7] = 1;
  TCodeFile file;
  std::string error;
  ASSERT_TRUE(ReadCodeFile(bytes, file, error)) << error;
  ASSERT_EQ(file.Segments.size(), 1u);
  EXPECT_EQ(file.Segments[0].Name, "PROG");
  EXPECT_EQ(file.Segments[0].Number, 1);
  ASSERT_EQ(file.Problems.size(), 1u);
  EXPECT_EQ(file.Problems[0], "segment 0 (PROG): procedure 1 points outside the code");
}

}  // namespace
