// SDCC's debug file as Debian's sdcc wrote it at build time for
// tests/debug/fixtures/c (cfix.c and cfix_two.c, linked after examples/c's
// runtime): every symbol as read, the C lines as a source map, the program
// run to C lines with its frames, locals and values; and files that are
// not what they should be.
#include "cdebug/cdb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cdebug/c_values.h"
#include "session/debug_files.h"
#include "debug/source_map.h"
#include "host/loader.h"
#include "tests/host/machine_fixture.h"
#include "tests/run_process.h"

namespace fs = std::filesystem;

namespace {

const std::string Built = PZ80_C_FIXTURE_DIR;
const std::string Sources = std::string(PZ80_SOURCE_DIR) + "/tests/debug/fixtures/c";

#define NEED_SDCC() \
  if (Built.empty()) GTEST_SKIP() << "sdcc was not found when the build was configured"

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The line of the source that holds the mark (/* @name */).
int LineOf(const std::string& file, const std::string& mark) {
  std::ifstream in(Sources + "/" + file);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n)
    if (line.find("/* " + mark + " */") != std::string::npos) return n;
  ADD_FAILURE() << "no mark " << mark << " in " << file;
  return 0;
}

// The linker's own list of addresses (NAME.noi: "DEF name 0x1EE").
std::map<std::string, uint16_t> LinkerAddresses() {
  std::map<std::string, uint16_t> out;
  std::istringstream in(ReadText(Built + "/cfix.noi"));
  std::string def, name, value;
  while (in >> def >> name >> value)
    if (def == "DEF") out[name] = uint16_t(std::stoul(value, nullptr, 16));
  return out;
}

TEST(CdbTest, EverySymbolOfTheFixtureWithItsScopeTypeAndStorage) {
  NEED_SDCC();
  TCdb cdb;
  ASSERT_EQ(cdb.ReadFile(Built + "/cfix.cdb"), "");
  EXPECT_EQ(cdb.Modules, (std::vector<std::string>{"cfix", "cfix_two", "cpm"}));
  struct TRow {
    const char* Name;
    const char* Function;  // "" for globals and file statics
    TCScope Scope;
    const char* Type;
    TCStorage Storage;
    const char* Where;  // "IX-6", "BC", "@_counter" (the linker's address of that name)
  };
  const TRow rows[] = {
      {"a", "add", TCScope::Local, "int", TCStorage::Registers, "HL"},
      {"b", "add", TCScope::Local, "int", TCStorage::Registers, "DE"},
      {"p", "sum", TCScope::Local, "struct point *", TCStorage::Stack, "IX-2"},
      {"n", "sum", TCScope::Local, "int", TCStorage::Stack, "IX-4"},
      {"total", "sum", TCScope::Local, "int", TCStorage::Stack, "IX-6"},
      {"i", "sum", TCScope::Local, "int", TCStorage::Registers, "BC"},
      {"k", "sum", TCScope::Local, "int", TCStorage::Registers, "DE"},
      {"inner", "sum", TCScope::Local, "unsigned char", TCStorage::Registers, "E"},
      {"p", "main", TCScope::Local, "struct point", TCStorage::Stack, "IX-5"},
      {"calls", "main", TCScope::Local, "int", TCStorage::Memory, "@Lcfix.main$calls$1_0$15"},
      {"counter", "", TCScope::Global, "int", TCStorage::Memory, "@_counter"},
      {"flags", "", TCScope::File, "unsigned char", TCStorage::Memory, "@Fcfix$flags$0_0$0"},
      {"buf", "", TCScope::Global, "unsigned char[4]", TCStorage::Memory, "@_buf"},
      {"big", "", TCScope::Global, "long", TCStorage::Memory, "@_big"},
      {"ratio", "", TCScope::Global, "float", TCStorage::Memory, "@_ratio"},
      {"origin", "", TCScope::Global, "struct point", TCStorage::Memory, "@_origin"},
      {"msg", "", TCScope::Global, "unsigned char *", TCStorage::Memory, "@_msg"},
      {"table", "", TCScope::Global, "int[3]", TCStorage::Memory, "@_table"},
      {"v", "twice", TCScope::Local, "int", TCStorage::Registers, "HL"},
      {"r", "twice", TCScope::Local, "int", TCStorage::Registers, "DE"},
      {"seen", "", TCScope::File, "int", TCStorage::Memory, "@Fcfix_two$seen$0_0$0"},
      {"c", "getchar", TCScope::Local, "unsigned char", TCStorage::Registers, "A"},
  };
  const std::map<std::string, uint16_t> linker = LinkerAddresses();
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::string(row.Function) + " " + row.Name);
    const TCSymbol* found = nullptr;
    for (const TCSymbol& s : cdb.Symbols)
      if (s.Name == row.Name && s.Function == row.Function) found = &s;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Scope, row.Scope);
    EXPECT_EQ(found->Type.Text(), row.Type);
    EXPECT_EQ(found->Storage, row.Storage);
    const std::string where = row.Where;
    if (where[0] == '@') {
      ASSERT_TRUE(linker.count(where.substr(1))) << where;
      EXPECT_TRUE(found->HasAddress);
      EXPECT_EQ(found->Address, linker.at(where.substr(1)));
    } else if (row.Storage == TCStorage::Stack) {
      EXPECT_EQ("IX" + std::string(found->StackOffset < 0 ? "" : "+") + std::to_string(found->StackOffset), where);
    } else {
      std::string regs;
      for (size_t i = found->Registers.size(); i-- > 0;) regs += found->Registers[i];
      for (char& c : regs) c = char(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(regs, where);
    }
  }
  // Blocks: the loop's locals are deeper than the function's.
  for (const TCSymbol& s : cdb.Symbols) {
    if (s.Function != "sum") continue;
    if (s.Name == "total" || s.Name == "i") {
      EXPECT_EQ(s.Level, 1) << s.Name;
    } else if (s.Name == "k") {
      EXPECT_EQ(s.Level, 3);
    } else if (s.Name == "inner") {
      EXPECT_EQ(s.Level, 4);
    }
  }
  // Functions at the linker's addresses, the static one too.
  for (const char* name : {"sum", "main", "twice", "putchar"}) {
    const TCFunction* f = cdb.FindFunction(name);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(f->Start, linker.at(std::string("_") + name)) << name;
    EXPECT_GT(f->End, f->Start);
    EXPECT_EQ(cdb.FunctionAt(f->Start), f);
    EXPECT_EQ(cdb.FunctionAt(f->End), f);
  }
  ASSERT_NE(cdb.FindFunction("add"), nullptr);
  EXPECT_FALSE(cdb.FindFunction("add")->Global);
  // The struct's layout.
  const TCStruct* point = cdb.FindStruct("cfix", "point");
  ASSERT_NE(point, nullptr);
  ASSERT_EQ(point->Members.size(), 3u);
  EXPECT_EQ(point->Members[1].Name, "y");
  EXPECT_EQ(point->Members[1].Offset, 2u);
  EXPECT_EQ(point->Members[2].Type.Text(), "unsigned char");
  EXPECT_EQ(point->Size, 5u);
}

TEST(CdbTest, TypeChainsAsCWritesThem) {
  struct TCase {
    const char* Chain;
    const char* Text;
    uint32_t Size;
  };
  const TCase cases[] = {
      {"({2}SI:S)", "int", 2},
      {"({1}SC:U)", "unsigned char", 1},
      {"({1}SC:S)", "signed char", 1},
      {"({4}SL:U)", "unsigned long", 4},
      {"({8}SI:S)", "long long", 8},
      {"({1}:S)", "_Bool", 1},
      {"({4}SF:S)", "float", 4},
      {"({12}DA2d,DA3d,SI:S)", "int[2][3]", 12},
      {"({2}DG,DG,SC:U)", "unsigned char **", 2},
      {"({2}DC,DF,SI:S)", "int (*)()", 2},
      {"({2}DG,DA4d,SC:U)", "unsigned char (*)[4]", 2},
      {"({8}DA4d,DG,SI:S)", "int *[4]", 8},
      {"({1}SB3$5:U)", "unsigned :5", 1},
      {"({5}STpoint:S)", "struct point", 5},
  };
  for (const TCase& c : cases) {
    TCType t;
    std::string why;
    ASSERT_TRUE(ParseCType(c.Chain, t, why)) << c.Chain << ": " << why;
    EXPECT_EQ(t.Text(), c.Text) << c.Chain;
    EXPECT_EQ(t.Size, c.Size) << c.Chain;
  }
  TCType grid;
  std::string why;
  ASSERT_TRUE(ParseCType("({12}DA2d,DA3d,SI:S)", grid, why));
  EXPECT_EQ(grid.Inner().Text(), "int[3]");
  EXPECT_EQ(grid.Inner().Size, 6u);
  EXPECT_EQ(grid.Inner().Inner().Size, 2u);
  for (const char* bad : {"", "()", "({2}SI)", "({x}SI:S)", "({2}DG:S)", "({2}SQ:S)", "({2}DA-1d,SI:S)", "{2}SI:S",
                          "({2}SB9$40:U)"}) {
    TCType t;
    EXPECT_FALSE(ParseCType(bad, t, why)) << bad;
  }
}

TEST(CdbTest, TheCLinesMakeASourceMapAsTheAssemblersListsDo) {
  NEED_SDCC();
  TCdb cdb;
  ASSERT_EQ(cdb.ReadFile(Built + "/cfix.cdb"), "");
  TSourceMap map;
  ASSERT_EQ(cdb.FillSourceMap(map, {Sources}), "");
  const int cfix = map.FileIndex(Sources + "/cfix.c");
  const int two = map.FileIndex("cfix_two.c");
  ASSERT_GE(cfix, 0);
  ASSERT_GE(two, 0);
  EXPECT_EQ(map.Files()[size_t(cfix)].Path, fs::weakly_canonical(Sources + "/cfix.c").string());
  EXPECT_FALSE(map.Files()[size_t(cfix)].Lines.empty());
  // The loop's line, by address and back.
  const int loop = LineOf("cfix.c", "@loop");
  const std::vector<uint16_t> at = map.AddressesOf(cfix, loop);
  ASSERT_EQ(at.size(), 1u);
  EXPECT_EQ(map.PlaceText(at[0]), "cfix.c:" + std::to_string(loop));
  // Inside sum, every address is on a line; lines do not run out of their function.
  const TCFunction* sum = cdb.FindFunction("sum");
  for (uint32_t a = sum->Start; a <= sum->End; ++a) {
    const TSourceSpan* s = map.SpanAt(uint16_t(a));
    ASSERT_NE(s, nullptr) << std::hex << a;
    EXPECT_LE(s->Address + s->Length - 1, sum->End);
  }
  // A line of no code moves to the next line with code: the struct's lines to the globals'...
  const TSourceSpan* next = map.FirstCodeFrom(cfix, LineOf("cfix.c", "@loop") - 2);
  ASSERT_NE(next, nullptr);
  EXPECT_GE(next->Line, LineOf("cfix.c", "@loop") - 2);
  // The second module's line.
  EXPECT_FALSE(map.AddressesOf(two, LineOf("cfix_two.c", "@seen")).empty());
  // The runtime's C lines are there too; crt0's assembly is not.
  EXPECT_EQ(map.SpanAt(0x0100), nullptr);
}

// The program run in a machine to its C lines.
class CdbRunTest : public MachineTest {
 protected:
  void SetUp() override {
    NEED_SDCC();
    ASSERT_EQ(cdb.ReadFile(Built + "/cfix.cdb"), "");
    ASSERT_EQ(cdb.FillSourceMap(map, {Sources}), "");
    WriteCpmVectors(m);
    reset_Z80(m.State);
    ASSERT_EQ(LoadMachineCode(m, Built + "/cfix.com", 0x0100, 0x0100), "");
  }
  uint16_t AddressOf(const std::string& file, const std::string& mark) {
    const std::vector<uint16_t> at = map.AddressesOf(map.FileIndex(file), LineOf(file, mark));
    EXPECT_FALSE(at.empty()) << mark;
    return at.empty() ? 0 : at[0];
  }
  std::string Text(const TCValue& v, const TCFrame& f) { return CValueText(cdb, v, f, {m.State, m.Z80Memory}); }
  std::map<std::string, std::string> Locals(const TCFrame& f) {
    std::map<std::string, std::string> out;
    for (const TCValue& v : CLocals(cdb, f)) out[v.Name] = Text(v, f);
    return out;
  }
  TCdb cdb;
  TSourceMap map;
};

TEST_F(CdbRunTest, FramesLocalsAndValuesAtTheLinesOfTheLoop) {
  m.State = RunTo(AddressOf("cfix.c", "@inner"));
  const std::vector<TCFrame> frames = CFrames(cdb, m.State, m.Z80Memory);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].Function->Name, "sum");
  EXPECT_EQ(frames[1].Function->Name, "main");
  EXPECT_EQ(map.SpanAt(frames[1].PC)->Line, LineOf("cfix.c", "@call"));
  EXPECT_TRUE(frames[0].HasIX && frames[1].HasIX);
  // First pass: i 0, k = 0 + table[0] = 10, total = add(0, 10); inner 'a'.
  const auto locals = Locals(frames[0]);
  EXPECT_EQ(locals.at("total"), "10");
  EXPECT_EQ(locals.at("n"), "3");
  EXPECT_EQ(locals.at("i"), "0 [BC, may be stale]");
  EXPECT_EQ(locals.at("inner"), "97 'a' [E, may be stale]");
  EXPECT_TRUE(locals.count("k"));
  EXPECT_EQ(locals.at("p").substr(0, 2), "0x");
  // main's struct, through the outer frame's IX; its p by type.
  const auto outer = Locals(frames[1]);
  EXPECT_EQ(outer.at("p"), "{x=5, y=7, tag=113 'q'}");
  EXPECT_EQ(outer.at("calls"), "0");
  // Expressions in the inner frame.
  const TCMachineView view{m.State, m.Z80Memory};
  auto eval = [&](const std::string& e, const TCFrame& f) {
    TCValue v;
    std::string why;
    if (!CEvaluate(cdb, f, view, e, v, why)) return "error: " + why;
    return CValueText(cdb, v, f, view);
  };
  EXPECT_EQ(eval("p->y", frames[0]), "7");
  EXPECT_EQ(eval("(*p).tag", frames[0]), "113 'q'");
  EXPECT_EQ(eval("table[2]", frames[0]), "30");
  EXPECT_EQ(eval("table[i + 1]", frames[0]), "20");
  EXPECT_EQ(eval("p.x", frames[1]), "5");
  EXPECT_EQ(eval("msg", frames[0]), eval("&__str_0", frames[0]).substr(0, 6) + " \"hi\"");
  EXPECT_EQ(eval("big", frames[0]), "100000");
  EXPECT_EQ(eval("ratio", frames[0]), "1.5");
  EXPECT_EQ(eval("flags", frames[0]), "3 '\\x03'");
  EXPECT_EQ(eval("total * 2 + 1", frames[0]), "21");
  EXPECT_EQ(eval("nothing", frames[0]), "error: no C variable named nothing");
  EXPECT_EQ(eval("i", frames[1]), "error: no C variable named i");
  EXPECT_EQ(eval("p.z", frames[1]), "error: p has no member z");
  // Children: the pointer opens into the struct, the struct into members.
  TCValue p;
  std::string why;
  ASSERT_TRUE(CEvaluate(cdb, frames[0], view, "p", p, why));
  const std::vector<TCValue> pointee = CChildren(cdb, p, frames[0], view);
  ASSERT_EQ(pointee.size(), 1u);
  EXPECT_EQ(pointee[0].Expression, "*p");
  const std::vector<TCValue> members = CChildren(cdb, pointee[0], frames[0], view);
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[2].Expression, "*p.tag");
  EXPECT_EQ(Text(members[2], frames[0]), "113 'q'");

  // Setting a stack local writes its bytes; a register local of an outer
  // frame, or a value with no place, cannot be set.
  TCValue total;
  ASSERT_TRUE(CEvaluate(cdb, frames[0], view, "total", total, why));
  ASSERT_TRUE(CSetValue(cdb, total, frames[0], m.State, m.Z80Memory, "-300", why)) << why;
  EXPECT_EQ(eval("total", frames[0]), "-300");
  EXPECT_FALSE(CSetValue(cdb, total, frames[0], m.State, m.Z80Memory, "40000", why));
  EXPECT_EQ(why, "40000 does not fit int (-32768..32767)");
  TCValue i;
  ASSERT_TRUE(CEvaluate(cdb, frames[0], view, "i", i, why));
  ASSERT_TRUE(CSetValue(cdb, i, frames[0], m.State, m.Z80Memory, "2", why)) << why;
  EXPECT_EQ(m.State.BC, 2);
  TCValue sum;
  ASSERT_TRUE(CEvaluate(cdb, frames[0], view, "total + 1", sum, why));
  EXPECT_FALSE(CSetValue(cdb, sum, frames[0], m.State, m.Z80Memory, "1", why));
  TCValue tag;
  ASSERT_TRUE(CEvaluate(cdb, frames[1], view, "p.tag", tag, why));
  ASSERT_TRUE(CSetValue(cdb, tag, frames[1], m.State, m.Z80Memory, "'z'", why)) << why;
  EXPECT_EQ(eval("p->tag", frames[0]), "122 'z'");
}

TEST_F(CdbRunTest, FramesFromFunctionsWithoutAFrameAndFromTheirFirstInstruction) {
  // At sum's first instruction, before its frame: the stack's locals cannot be had yet.
  m.State = RunTo(cdb.FindFunction("sum")->Start);
  std::vector<TCFrame> frames = CFrames(cdb, m.State, m.Z80Memory);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].Function->Name, "sum");
  EXPECT_FALSE(frames[0].HasIX);
  EXPECT_EQ(frames[1].Function->Name, "main");
  EXPECT_EQ(Locals(frames[0]).at("total").substr(0, 21), "(on the stack of a fr");
  EXPECT_EQ(Locals(frames[1]).at("p"), "{x=5, y=7, tag=113 'q'}");

  // add has no frame (its arguments in registers): its caller from the return address.
  m.State = RunTo(AddressOf("cfix.c", "@add"));
  frames = CFrames(cdb, m.State, m.Z80Memory);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].Function->Name, "add");
  EXPECT_FALSE(frames[0].HasIX);
  EXPECT_EQ(frames[1].Function->Name, "sum");
  EXPECT_EQ(map.SpanAt(frames[1].PC)->Line, LineOf("cfix.c", "@loop"));
  EXPECT_EQ(frames[2].Function->Name, "main");
  EXPECT_EQ(Locals(frames[0]).at("b"), "10 [DE, may be stale]");
  EXPECT_EQ(Locals(frames[1]).at("i"), "(in BC: not kept in an outer frame)");
  EXPECT_EQ(Locals(frames[1]).at("total"), "0");
}

TEST_F(CdbRunTest, TheSecondModulesLinesAndTheGlobalsWhenTheProgramHasRun) {
  m.State = RunTo(AddressOf("cfix_two.c", "@seen"));
  std::vector<TCFrame> frames = CFrames(cdb, m.State, m.Z80Memory);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].Function->Name, "twice");
  EXPECT_EQ(frames[1].Function->Name, "main");
  EXPECT_EQ(Locals(frames[0]).at("v"), "71 [HL, may be stale]");
  RunToEnd();
  EXPECT_EQ(m.StopReason, TStopReason::SystemReset);
  std::map<std::string, std::string> globals;
  TCFrame none;
  for (const TCValue& v : CGlobals(cdb)) globals[v.Name] = Text(v, none);
  // sum = (0+10) + (2+20) + (4+30) + p->x 5 = 71; counter = 71 + twice(71).
  EXPECT_EQ(globals.at("counter"), "213");
  EXPECT_EQ(globals.at("origin"), "{x=5, y=7, tag=113 'q'}");
  EXPECT_EQ(globals.at("buf"), "\"abc\"");
  EXPECT_EQ(globals.at("flags"), "4 '\\x04'");
  EXPECT_EQ(globals.at("seen"), "1");
  EXPECT_EQ(globals.at("table"), "{10, 20, 30}");
  EXPECT_EQ(globals.count("__str_0"), 0u);
}

TEST(CdbTest, ConditionsInCBecomeTheDebuggersExpressions) {
  NEED_SDCC();
  TCdb cdb;
  ASSERT_EQ(cdb.ReadFile(Built + "/cfix.cdb"), "");
  TSourceMap map;
  ASSERT_EQ(cdb.FillSourceMap(map, {Sources}), "");
  const uint16_t loop = map.AddressesOf(map.FileIndex("cfix.c"), LineOf("cfix.c", "@loop"))[0];
  const auto& sym = cdb.Symbols;
  auto address = [&](const char* name) {
    for (const TCSymbol& s : sym)
      if (s.Name == name && s.HasAddress) return s.Address;
    return uint16_t(0);
  };
  char hex[8];
  std::snprintf(hex, sizeof hex, "$%04X", address("table"));
  const std::string table = hex;
  std::snprintf(hex, sizeof hex, "$%04X", address("table") + 2);
  const std::string table1 = hex;
  std::snprintf(hex, sizeof hex, "$%04X", address("flags"));
  const std::string flags = hex;
  struct TCase {
    std::string C, Debugger;
  };
  const TCase cases[] = {
      {"i == 2", "((BC ^ $8000) - $8000) == #2"},
      {"total > 10 && n != 0", "(((w(IX-#6) ^ $8000) - $8000) > #10) && (((w(IX-#4) ^ $8000) - $8000) != #0)"},
      {"p->y == 7", "((w(w(IX-#2)+#2) ^ $8000) - $8000) == #7"},
      {"table[1] == 20", "((w(" + table1 + ") ^ $8000) - $8000) == #20"},
      {"flags", "b(" + flags + ")"},
      {"table[i] < 0", "((w(" + table + " + ((BC ^ $8000) - $8000) + ((BC ^ $8000) - $8000)) ^ $8000) - $8000) < #0"},
  };
  for (const TCase& c : cases) {
    std::string out, why;
    ASSERT_TRUE(TranslateCCondition(cdb, loop, c.C, out, why)) << c.C << ": " << why;
    EXPECT_EQ(out, c.Debugger) << c.C;
  }
  EXPECT_EQ(TranslateCLogFormat(cdb, loop, "i={i:d} n={n} A={A} {"),
            "i={(BC ^ $8000) - $8000:d} n={(w(IX-#4) ^ $8000) - $8000} A={A} {");
  for (const char* refused : {"total * 2 == 4", "big == 1", "ratio > 1", "nothing == 1", "i ==", "inner == 'a'"}) {
    std::string out, why;
    const bool ok = TranslateCCondition(cdb, loop, refused, out, why);
    // inner is not in force on the loop's line.
    EXPECT_FALSE(ok) << refused << " gave " << out;
    EXPECT_FALSE(why.empty());
  }
}

// A C expression nested or chained beyond what anyone types is refused
// with why, wherever one is read (a value, a value set, a condition, a
// logpoint's {...}), never run to the end of the stack; up to the bounds it
// is read as ever.
TEST(CdbTest, DeepExpressionsAreRefusedWherePeopleStopTyping) {
  NEED_SDCC();
  TCdb cdb;
  ASSERT_EQ(cdb.ReadFile(Built + "/cfix.cdb"), "");
  TSourceMap map;
  ASSERT_EQ(cdb.FillSourceMap(map, {Sources}), "");
  const uint16_t loop = map.AddressesOf(map.FileIndex("cfix.c"), LineOf("cfix.c", "@loop"))[0];
  TCFrame frame;
  frame.Function = cdb.FunctionAt(loop);
  frame.PC = loop;
  frame.HasIX = true;
  frame.Innermost = true;
  TZ80State state{};
  std::array<uint8_t, 65536> memory{};
  const TCMachineView view{state, memory};
  auto repeat = [](const std::string& s, size_t n) {
    std::string out;
    for (size_t k = 0; k < n; ++k) out += s;
    return out;
  };
  constexpr char Deep[] = "nested too deeply";
  constexpr char Many[] = "too many operators";
  const struct {
    std::string Text;
    const char* Why;
  } refused[] = {
      {repeat("(", 20000) + "i" + repeat(")", 20000), Deep},
      {repeat("(", 257) + "i" + repeat(")", 257), Deep},
      {repeat("*", 20000) + "p", Deep},
      {repeat("-", 20000) + "i", Deep},
      {repeat("!", 20000) + "i", Deep},
      {repeat("&*", 10000) + "p", Deep},
      {repeat("table[", 20000) + "0" + repeat("]", 20000), Deep},
      {"i" + repeat(" + i", 20000), Many},
      {"i" + repeat("*i", 1001), Many},
      {"table" + repeat("[0]", 20000), Many},
      {"p" + repeat("->x", 20000), Many},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.Text.substr(0, 12) + "... (" + std::to_string(c.Text.size()) + " characters)");
    TCValue value;
    std::string why;
    EXPECT_FALSE(CEvaluate(cdb, frame, view, c.Text, value, why));
    EXPECT_NE(why.find(c.Why), std::string::npos) << why;
    EXPECT_LT(why.size(), 200u) << "the message shows the text cut";
    std::string out;
    why.clear();
    EXPECT_FALSE(TranslateCCondition(cdb, loop, c.Text, out, why));
    EXPECT_NE(why.find(c.Why), std::string::npos) << why;
    EXPECT_EQ(TranslateCLogFormat(cdb, loop, "v={" + c.Text + "}"), "v={" + c.Text + "}");
    // Set from such a text: refused, nothing written.
    TCValue counter;
    ASSERT_TRUE(CEvaluate(cdb, frame, view, "counter", counter, why)) << why;
    const std::array<uint8_t, 65536> before = memory;
    why.clear();
    EXPECT_FALSE(CSetValue(cdb, counter, frame, state, memory, c.Text, why));
    EXPECT_NE(why.find(c.Why), std::string::npos) << why;
    EXPECT_TRUE(before == memory);
  }
  // At the bounds: read, and worked out.
  const std::string read[] = {
      repeat("(", 256) + "i" + repeat(")", 256),
      repeat("-", 256) + "i",
      "i" + repeat(" + 1", 1000),
      repeat("table[", 20) + "0" + repeat("]", 20),
  };
  state.BC = 2;  // i
  for (const std::string& text : read) {
    SCOPED_TRACE(text.substr(0, 12) + "...");
    TCValue value;
    std::string why;
    ASSERT_TRUE(CEvaluate(cdb, frame, view, text, value, why)) << why;
  }
  TCValue sum;
  std::string why;
  ASSERT_TRUE(CEvaluate(cdb, frame, view, "i" + repeat(" + 1", 1000), sum, why));
  EXPECT_EQ(CIntegerOf(cdb, sum, view).value_or(-1), 1002);
  // A variable index in a variable index copies the inner one per byte of
  // the element: forty deep would be 2^40 copies; refused as too long.
  std::string out;
  const std::string growing = repeat("table[", 40) + "i" + repeat("]", 40);
  EXPECT_FALSE(TranslateCCondition(cdb, loop, growing, out, why));
  EXPECT_NE(why.find("too long"), std::string::npos) << why;
}

// Kinds of values the fixture has none of, in a file written by hand after
// what sdcc 4.2 writes for them: bit fields, a union, long long, signed char,
// _Bool, a function pointer, a two-dimensional array.
TEST(CdbTest, BitFieldsUnionsAndOtherKindsByTheirTypes) {
  const std::string text =
      "M:k\n"
      "T:Fk$bits[({0}S:S$a$0_0$0({1}SB0$3:U),Z,0,0)({0}S:S$b$0_0$0({1}SB3$5:S),Z,0,0)({1}S:S$c$0_0$0({2}SI:S),Z,0,0)]\n"
      "T:Fk$u[({0}S:S$i$0_0$0({2}SI:S),Z,0,0)({0}S:S$c$0_0$0({2}DA2d,SC:U),Z,0,0)]\n"
      "S:G$bf$0_0$0({3}STbits:S),E,0,0\n"
      "S:G$uu$0_0$0({2}STu:S),E,0,0\n"
      "S:G$ll$0_0$0({8}SI:S),E,0,0\n"
      "S:G$sc$0_0$0({1}SC:S),E,0,0\n"
      "S:G$flag$0_0$0({1}:S),E,0,0\n"
      "S:G$fp$0_0$0({2}DC,DF,SI:S),E,0,0\n"
      "S:G$grid$0_0$0({12}DA2d,DA3d,SI:S),E,0,0\n"
      "F:G$f$0_0$0({2}DF,SI:S),C,0,0,0,0,0\n"
      "L:G$f$0$0:200\nL:XG$f$0$0:203\n"
      "L:G$bf$0_0$0:300\nL:G$uu$0_0$0:310\nL:G$ll$0_0$0:320\nL:G$sc$0_0$0:330\nL:G$flag$0_0$0:331\n"
      "L:G$fp$0_0$0:332\nL:G$grid$0_0$0:340\n";
  TCdb cdb;
  ASSERT_EQ(cdb.ReadText(text, "k.cdb"), "");
  TZ80State state{};
  std::array<uint8_t, 65536> memory{};
  memory[0x300] = 0b10110101;  // a = 5 (bits 0-2), b = 10110b = -10 (bits 3-7, signed)
  memory[0x301] = 0x34;
  memory[0x302] = 0x12;
  memory[0x310] = 'A';
  memory[0x311] = 'B';
  for (int i = 0; i < 8; ++i) memory[0x320 + i] = 0xFF;  // -1
  memory[0x330] = 0x80;
  memory[0x331] = 1;
  memory[0x332] = 0x00;
  memory[0x333] = 0x02;
  for (int i = 0; i < 6; ++i) memory[0x340 + 2 * i] = uint8_t(i + 1);
  const TCMachineView view{state, memory};
  TCFrame frame;
  auto eval = [&](const std::string& e) {
    TCValue v;
    std::string why;
    if (!CEvaluate(cdb, frame, view, e, v, why)) return "error: " + why;
    return CValueText(cdb, v, frame, view);
  };
  EXPECT_EQ(eval("bf"), "{a=5, b=-10, c=4660}");
  EXPECT_EQ(eval("bf.b"), "-10");
  EXPECT_EQ(eval("uu"), "{i=16961, c=\"AB\"}");
  EXPECT_EQ(eval("ll"), "-1");
  EXPECT_EQ(eval("sc"), "-128 '\\x80'");
  EXPECT_EQ(eval("flag"), "1");
  EXPECT_EQ(eval("fp"), "0x0200 <f>");
  EXPECT_EQ(eval("grid[1][2]"), "6");
  EXPECT_EQ(eval("grid[1]"), "{4, 5, 6}");
  // A bit field is set without touching its neighbours.
  TCValue b;
  std::string why;
  ASSERT_TRUE(CEvaluate(cdb, frame, view, "bf.b", b, why));
  ASSERT_TRUE(CSetValue(cdb, b, frame, state, memory, "3", why)) << why;
  EXPECT_EQ(eval("bf"), "{a=5, b=3, c=4660}");
  EXPECT_FALSE(CSetValue(cdb, b, frame, state, memory, "16", why));
  EXPECT_EQ(why, "16 does not fit int :5 (-16..15)");
}

struct TBadFile {
  const char* Name;
  std::string Text;
  const char* Fault;  // what the message holds after the file name
};

TEST(CdbTest, FilesThatAreNotWhatTheyShouldBeAreRefusedWithTheirLine) {
  const std::string good = "M:main\nF:G$main$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
                           "S:Lmain.main$x$1_0$1({2}SI:S),B,1,-2\nL:G$main$0$0:100\nL:C$main.c$3$1_0$1:100\n"
                           "L:XG$main$0$0:105\n";
  const TBadFile cases[] = {
      {"empty", "", ": no module records"},
      {"a list file", "0100 3e 01\t\tld a,1\n", ":1: not a record"},
      {"cut in a type", "M:main\nS:G$x$0_0$0({2}SI:", ":2: a type that cannot be read"},
      {"cut in an address", good + "L:C$main.c$4$1_0$1:", ":7: an address that is not hexadecimal"},
      {"garbled scope", "M:main\nS:Q$x$0_0$0({2}SI:S),E,0,0\n", ":2: a name that is not scope$name$level$block"},
      {"garbled storage", "M:main\nS:G$x$0_0$0({2}SI:S)E00\n", ":2: a storage that cannot be read"},
      {"address too large", "M:main\nL:G$x$0_0$0:10000\n", ":2: an address that is not hexadecimal"},
      {"garbled line", good + "L:C$main.c$x$1_0$1:101\n", ":7: a line record that cannot be read"},
      {"garbled struct", "M:main\nT:Fmain$s[({0}S:S$a$0_0$0({2}SI:S),Z,0,0\n", ":2: a struct record"},
      {"no addresses (a module's own .adb)", "M:main\nF:G$main$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n",
       ": no addresses (L: records)"},
      {"binary", std::string("M:main\n\x01\x02\xff", 10), ":2: not a record"},
  };
  for (const TBadFile& c : cases) {
    TCdb cdb;
    const std::string error = cdb.ReadText(c.Text, "x.cdb");
    EXPECT_EQ(error.rfind(std::string("x.cdb") + c.Fault, 0), 0u) << c.Name << ": " << error;
    EXPECT_TRUE(cdb.Empty()) << c.Name;
  }
  TCdb cdb;
  EXPECT_EQ(cdb.ReadText(good, "x.cdb"), "");
  EXPECT_EQ(cdb.ReadFile("/nonexistent/x.cdb").rfind("cannot read /nonexistent/x.cdb", 0), 0u);
}

TEST(CdbTest, TruncatedAtEveryLineTheRealFileIsReadOrRefusedWithTheLine) {
  NEED_SDCC();
  const std::string text = ReadText(Built + "/cfix.cdb");
  ASSERT_FALSE(text.empty());
  // Cut in the middle of each of the first lines that have a record
  // (a cut at a line's end is a shorter good file).
  size_t cuts = 0;
  for (size_t at = 0; at < text.size() && cuts < 200; ++at) {
    if (text[at] != '\n' || at < 5) continue;
    const std::string cut = text.substr(0, at - 3);
    TCdb cdb;
    const std::string error = cdb.ReadText(cut, "cut.cdb");
    if (!error.empty()) {
      EXPECT_EQ(error.rfind("cut.cdb", 0), 0u) << error;
    }
    ++cuts;
  }
  EXPECT_EQ(cuts, 200u);
}

TEST_F(CdbRunTest, ADebugFileOfAnotherBuildIsNotTheProgramInMemory) {
  // The program as loaded is the one the file and its .ihx describe.
  const uint16_t last = uint16_t(0x0100 + fs::file_size(Built + "/cfix.com") - 1);
  EXPECT_EQ(cdb.CheckAgainst(m.Z80Memory, 0x0100, last, Built + "/cfix.ihx"), "");
  // Another build: a byte of the code changed.
  std::array<uint8_t, 65536> other = m.Z80Memory;
  const uint16_t sum = cdb.FindFunction("sum")->Start;
  other[uint16_t(sum + 3)] ^= 0xFF;
  EXPECT_NE(cdb.CheckAgainst(other, 0x0100, last, Built + "/cfix.ihx").find("in sum"), std::string::npos);
  // Without the .ihx: a program shorter than the functions the file names.
  const std::string shorter = cdb.CheckAgainst(m.Z80Memory, 0x0100, 0x0180, "");
  EXPECT_NE(shorter.find("lies outside the program loaded at $0100-$0180"), std::string::npos) << shorter;
}

TEST(CdbTest, AMissingSourceFileIsNotedAndTheLinesStillMapped) {
  NEED_SDCC();
  TCdb cdb;
  ASSERT_EQ(cdb.ReadFile(Built + "/cfix.cdb"), "");
  TSourceMap map;
  // No source folder given, and the fixture's folder has only what sdcc wrote.
  ASSERT_EQ(cdb.FillSourceMap(map, {"/nonexistent"}), "");
  EXPECT_NE(map.Warning.find("source file not found: cfix.c"), std::string::npos) << map.Warning;
  const int cfix = map.FileIndex("cfix.c");
  ASSERT_GE(cfix, 0);
  EXPECT_TRUE(map.Files()[size_t(cfix)].Path.empty());
  EXPECT_FALSE(map.AddressesOf(cfix, LineOf("cfix.c", "@loop")).empty());
}

// A module compiled without --debug leaves no records in the linked .cdb;
// the linker's map still names it.
TEST(CdbTest, ModulesWithoutDebugRecordsAreNamedFromTheLinkersMap) {
  NEED_SDCC();
  TCdb all;
  ASSERT_EQ(all.ReadFile(Built + "/cfix.cdb"), "");
  const std::string note = ModulesWithoutDebugNote(all, Built + "/cfix.map");
  EXPECT_EQ(note.rfind("no C debug records for crt0", 0), 0u) << note;
  EXPECT_EQ(note.find("cfix"), std::string::npos) << note;
  // As if cfix_two.c had been compiled without --debug.
  std::string text = ReadText(Built + "/cfix.cdb");
  std::string kept;
  std::istringstream lines(text);
  std::string line;
  bool inTwo = false;
  while (std::getline(lines, line)) {
    if (line.rfind("M:", 0) == 0) inTwo = line == "M:cfix_two";
    if (!inTwo && line.find("cfix_two") == std::string::npos) kept += line + "\n";
  }
  TCdb some;
  ASSERT_EQ(some.ReadText(kept, "cfix.cdb"), "");
  EXPECT_EQ(ModulesWithoutDebugNote(some, Built + "/cfix.map"),
            "no C debug records for cfix_two, crt0 (assembly, the library, or C compiled without --debug): shown by "
            "instructions");
  EXPECT_EQ(ModulesWithoutDebugNote(some, Built + "/none.map"), "");
}

TEST(CdbTest, TheAssemblersAndLinkersOtherFilesAreToldApart) {
  NEED_SDCC();
  for (const char* f : {"cfix.sym", "cfix.lst", "cfix.map", "crt0.lst"}) EXPECT_TRUE(IsAsxxxxFile(Built + "/" + f)) << f;
  EXPECT_FALSE(IsAsxxxxFile(Built + "/cfix.cdb"));
  EXPECT_FALSE(IsAsxxxxFile(std::string(PZ80_FIXTURE_DIR) + "/dap_hello.lst"));
  EXPECT_FALSE(IsAsxxxxFile(std::string(PZ80_SOURCE_DIR) + "/tests/debug/fixtures/local.pasmo.sym"));
}

TEST(CdbTest, TheExampleRunsAsTheReadmeShows) {
  NEED_SDCC();
  const std::string input = "12\n-5\n30\n\n";
  const TRunResult r = RunPz80({std::string(PZ80_C_FIXTURE_DIR) + "/../../examples/c/stats.com"}, &input);
  EXPECT_NE(r.Out.find("count 3"), std::string::npos) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("sum   37"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("low   -5"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("high  30"), std::string::npos) << r.Out;
}

}  // namespace
