// The profiler on a program of a known shape (tests/debug/fixtures/
// profile_shape.asm): executions, self and inclusive T-states and calls of
// every routine, the call edges, exact; a call graph that stays right when
// programs unwind the stack by themselves, call themselves, jump through a
// pushed address or take interrupts; the callgrind and lcov files read back
// by valgrind's and lcov's own tools.
#include "profile/profiler.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "profile/profile_files.h"
#include "debug/source_map.h"
#include "debug/symbols.h"
#include "tests/host/machine_fixture.h"
#include "tests/run_process.h"

namespace {

namespace fs = std::filesystem;

const std::string Fixture = std::string(PZ80_FIXTURE_DIR) + "/profile_shape";

struct TRow {
  std::string Name;
  uint64_t Calls, SelfInstructions, SelfT, InclusiveInstructions, InclusiveT;
  bool operator==(const TRow&) const = default;
};
std::ostream& operator<<(std::ostream& os, const TRow& r) {
  return os << r.Name << " calls " << r.Calls << " self " << r.SelfInstructions << "/" << r.SelfT << " incl "
            << r.InclusiveInstructions << "/" << r.InclusiveT;
}

struct TEdgeRow {
  std::string Caller, Callee;
  uint64_t Calls, Instructions, T;
  bool operator==(const TEdgeRow&) const = default;
};
std::ostream& operator<<(std::ostream& os, const TEdgeRow& e) {
  return os << e.Caller << " -> " << e.Callee << " " << e.Calls << " calls " << e.Instructions << "/" << e.T;
}

std::vector<std::string> Names(const std::vector<TRow>& rows) {
  std::vector<std::string> names;
  for (const TRow& r : rows) names.push_back(r.Name);
  return names;
}

class ProfilerTest : public MachineTest {
 protected:
  TProfiler profiler{m};
  TSymbolTable symbols;
  TSourceMap map;
  TProfileNames names{&symbols, &map, nullptr};

  void LoadFixture() {
    WriteCpmVectors(m);
    reset_Z80(m.State);
    ASSERT_EQ(LoadMachineCode(m, Fixture + ".com", 0x0100, 0x0100), "");
    ASSERT_EQ(symbols.ReadFile(Fixture + ".lbl"), "");
    ASSERT_EQ(map.ReadFile(Fixture + ".lst"), "");
  }
  void Run(bool calls = true) {
    m.CountInstructions = true;
    profiler.Start(calls);
    RunZ80(m);
  }
  std::vector<TRow> Table() const {
    std::vector<TRow> rows;
    for (const TRoutineStats& s : profiler.Routines())
      rows.push_back(TRow{RoutineName(s.Id, names), s.Calls, s.SelfInstructions, s.SelfTStates,
                          s.InclusiveInstructions, s.InclusiveTStates});
    return rows;
  }
  std::vector<TEdgeRow> EdgeTable() const {
    std::vector<TEdgeRow> rows;
    for (const TCallEdge& e : profiler.Edges())
      rows.push_back(TEdgeRow{RoutineName(e.Caller, names), RoutineName(e.Callee, names), e.Calls, e.Instructions,
                              e.TStates});
    return rows;
  }
};

// The fixture's figures, counted by hand from its source. The routine a run
// starts in has everything as its inclusive cost. A tail call counts as a
// call of the routine jumped to; a routine that pops its return address
// has returned there (what it runs after that is its caller's); the RST's
// routine lies at 0008h, where no source line names it; 0000h's JP FF03h
// runs in the caller, the warm boot's RET in the BIOS.
TEST_F(ProfilerTest, KnownShapeGivesExactFigures) {
  LoadFixture();
  Run();
  EXPECT_EQ(m.StopReason, TStopReason::WarmBoot);
  const std::vector<TRow> expected = {
      {"sub_0008", 1, 2, 14, 2, 14},
      {"start", 0, 44, 608, 112, 1074},
      {"addb", 10, 40, 220, 40, 220},
      {"double", 11, 22, 198, 22, 198},
      {"tail", 1, 2, 14, 4, 32},
      {"popper", 1, 1, 10, 1, 10},
      {"BIOS WBOOT", 1, 1, 10, 1, 10},
  };
  EXPECT_EQ(Table(), expected);
  const std::vector<TEdgeRow> edges = {
      {"start", "sub_0008", 1, 2, 14},  {"start", "addb", 10, 40, 220}, {"start", "double", 10, 20, 180},
      {"start", "tail", 1, 4, 32},      {"start", "popper", 1, 1, 10},  {"start", "BIOS WBOOT", 1, 1, 10},
      {"tail", "double", 1, 2, 18},
  };
  std::vector<TEdgeRow> got = EdgeTable();
  std::vector<TEdgeRow> want = edges;
  auto order = [](const TEdgeRow& a, const TEdgeRow& b) { return a.Caller + a.Callee < b.Caller + b.Callee; };
  std::sort(got.begin(), got.end(), order);
  std::sort(want.begin(), want.end(), order);
  EXPECT_EQ(got, want);
  // Everything the machine counted, and nothing twice.
  EXPECT_EQ(profiler.TotalTStates(), m.TStates);
  EXPECT_EQ(profiler.TotalInstructions(), m.Instructions);
  EXPECT_EQ(m.TStates, 1074u);
  // By address: the loop's three instructions, the RST's routine, page zero
  // and the BIOS.
  const struct {
    uint16_t Address;
    uint64_t Executions, T;
  } addresses[] = {{0x010D, 10, 170}, {0x0110, 10, 170}, {0x0113, 10, 125}, {0x0008, 1, 4},
                   {0x0009, 1, 10},   {0x0000, 1, 10},   {0xFF03, 1, 10},   {0x0131, 0, 0}};
  for (const auto& a : addresses) {
    EXPECT_EQ(profiler.Executions(a.Address), a.Executions) << std::hex << a.Address;
    EXPECT_EQ(profiler.TStates(a.Address), a.T) << std::hex << a.Address;
  }
}

// Counting executions only (coverage): the same executions, no T-states,
// no call graph.
TEST_F(ProfilerTest, ExecutionsOnlyCountsTheSameExecutions) {
  LoadFixture();
  Run(false);
  EXPECT_EQ(profiler.TotalInstructions(), 112u);
  EXPECT_EQ(profiler.Executions(0x0113), 10u);
  EXPECT_EQ(profiler.TStates(0x0113), 0u);
  EXPECT_TRUE(profiler.Edges().empty());
}

// Stop keeps the counts, a run while stopped adds none, Reset clears them.
TEST_F(ProfilerTest, StopKeepsResetClears) {
  LoadFixture();
  Run();
  profiler.Stop();
  EXPECT_EQ(m.Callbacks.Profile, nullptr);
  LoadFixture();
  RunZ80(m);
  EXPECT_EQ(profiler.TotalTStates(), 1074u);
  profiler.Reset();
  EXPECT_TRUE(profiler.Empty());
  EXPECT_TRUE(profiler.Routines().empty());
  LoadFixture();
  Run();
  EXPECT_EQ(profiler.TotalTStates(), 1074u);
  EXPECT_EQ(Table().size(), 7u);
}

// Small programs whose stacks do what real programs do to them: the call
// graph comes out as the program meant it.
struct TShapeCase {
  const char* Name;
  std::function<void(TZ80Program&)> Build;  // from 0100h, after LD SP,8000h
  std::vector<TRow> Rows;
  bool Interrupt = false;  // a request waiting from the start, RET at 0038h
};

class ProfilerShapes : public ProfilerTest, public testing::WithParamInterface<TShapeCase> {};

TEST_P(ProfilerShapes, CallGraphStaysRight) {
  const TShapeCase& c = GetParam();
  TZ80Program p;
  p.LdSP(0x8000);
  c.Build(p);
  Load(p);
  if (c.Interrupt) {
    m.Z80Memory[0x0038] = 0xC9;
    m.State.IntRequest = 1;
  }
  Run();
  EXPECT_EQ(profiler.TotalTStates(), m.TStates);
  std::vector<TRow> got = Table();
  EXPECT_EQ(Names(got), Names(c.Rows));
  EXPECT_EQ(got, c.Rows);
}

INSTANTIATE_TEST_SUITE_P(
    Stacks, ProfilerShapes,
    testing::Values(
        // 0103 CALL mid (0109); 0106 JP 0. mid: CALL inner (010C). inner:
        // POP HL (its own return address gone: inner has returned there),
        // RET (to 0106, over mid's frame: mid has returned too).
        TShapeCase{"UnwoundTwoFrames",
                   [](TZ80Program& p) {
                     p.Call(0x0109).WarmBoot();
                     p.Call(0x010C);
                     p.Raw({0xE1, 0xC9});
                   },
                   {{"sub_0100", 0, 4, 47, 8, 94},
                    {"sub_0109", 1, 2, 27, 3, 37},
                    {"sub_010C", 1, 1, 10, 1, 10},
                    {"BIOS WBOOT", 1, 1, 10, 1, 10}}},
        // 0103 LD HL,0108; 0106 PUSH HL; 0107 RET; 0108 JP 0: a jump
        // through a pushed address is no call and no return.
        TShapeCase{"PushAndReturnIsAJump",
                   [](TZ80Program& p) { p.LdHL(0x0108).Raw({0xE5, 0xC9}).WarmBoot(); },
                   {{"sub_0100", 0, 6, 61, 7, 71}, {"BIOS WBOOT", 1, 1, 10, 1, 10}}},
        // 0103 LD B,3; 0105 CALL rec; 0108 JP 0; rec (010B): DEC B; CALL
        // NZ,rec; RET. Three calls, nested: the routine's inclusive cost is
        // its outermost call's, not the sum of the three.
        TShapeCase{"Recursion",
                   [](TZ80Program& p) {
                     p.Raw({0x06, 0x03}).Call(0x010B).WarmBoot();
                     p.Raw({0x05}).Word(0xC4, 0x010B).Raw({0xC9});
                   },
                   {{"sub_0100", 0, 5, 54, 15, 150},
                    {"sub_010B", 3, 9, 86, 9, 86},
                    {"BIOS WBOOT", 1, 1, 10, 1, 10}}},
        // 0103 CALL bd; 0106 JP 0. bd (0109), as CP/M's BDOS does: LD
        // (0200h),SP; LD SP,9000h (a stack of its own, above); CALL in (0118);
        // LD SP,(0200h); RET. in: RET. Its stack's RET and the switch close
        // nothing of the stack it came from: bd returns with its own RET.
        TShapeCase{"AnotherStack",
                   [](TZ80Program& p) {
                     p.Call(0x0109).WarmBoot();
                     p.Raw({0xED, 0x73, 0x00, 0x02}).LdSP(0x9000).Call(0x0118).Raw({0xED, 0x7B, 0x00, 0x02, 0xC9});
                     p.Raw({0xC9});
                   },
                   {{"sub_0100", 0, 4, 47, 11, 144},
                    {"sub_0109", 1, 5, 77, 6, 87},
                    {"sub_0118", 1, 1, 10, 1, 10},
                    {"BIOS WBOOT", 1, 1, 10, 1, 10}}},
        // 0103 LD B,1; 0105 CALL rB; 0108 LD B,3; 010A CALL rA; 010D JP 0;
        // rA (0110): NOP; JP rB. rB (0114): DEC B; JP NZ,rA; RET. The two
        // jump to each other: rB is tail-called three times, and each jump
        // back into rA returns into it (no frame piles up on another).
        TShapeCase{"TailCallsBackAndForth",
                   [](TZ80Program& p) {
                     p.Raw({0x06, 0x01}).Call(0x0114).Raw({0x06, 0x03}).Call(0x0110).WarmBoot();
                     p.Raw({0x00}).Jp(0x0114);
                     p.Raw({0x05}).Word(0xC2, 0x0110).Raw({0xC9});
                   },
                   {{"sub_0100", 0, 7, 78, 24, 206},
                    {"sub_0110", 1, 6, 42, 13, 94},
                    {"sub_0114", 4, 10, 76, 10, 76},
                    {"BIOS WBOOT", 1, 1, 10, 1, 10}}},
        // 0103 IM 1; 0105 EI; 0106 NOP; 0107 JP 0, a request waiting: the
        // acknowledge (13 T-states) after the NOP, then RET at 0038h.
        TShapeCase{"Interrupt",
                   [](TZ80Program& p) { p.Raw({0xED, 0x56, 0xFB, 0x00}).WarmBoot(); },
                   {{"sub_0038", 1, 1, 10, 1, 10},
                    {"sub_0100", 0, 6, 46, 8, 79},
                    {"BIOS WBOOT", 1, 1, 10, 1, 10},
                    {"interrupt acknowledge", 1, 0, 13, 1, 23}},
                   true}),
    [](const testing::TestParamInfo<TShapeCase>& info) { return info.param.Name; });

// ---- the files, read back by the tools people read them with ----------------------------

// A command's standard output (and its exit status).
std::string Output(const std::string& command, int& status) {
  TTempFile out("out");
  status = std::system((command + " > " + Quote(out.Path) + " 2>&1").c_str());
  return ReadAll(out.Path);
}

// A number as the tools print it ("1,074").
uint64_t Number(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ','), text.end());
  return std::stoull(text);
}

class ProfileFiles : public ProfilerTest {
 protected:
  fs::path dir = fs::temp_directory_path() / ("pz80-profile-test-" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
};

// callgrind_annotate reads the file: its totals are the run's, every
// routine's self cost is in it, and the calls with their inclusive costs.
TEST_F(ProfileFiles, CallgrindAnnotateReadsTheProfile) {
  if (std::string(PZ80_CALLGRIND_ANNOTATE).empty()) GTEST_SKIP() << "callgrind_annotate (valgrind) is not installed";
  LoadFixture();
  Run();
  const std::string file = (dir / "shape.callgrind").string();
  ASSERT_EQ(WriteCallgrind(profiler, names, "profile_shape.com", file), "");
  int status = 0;
  const std::string text =
      Output(std::string(PZ80_CALLGRIND_ANNOTATE) + " --threshold=100 " + Quote(file), status);
  ASSERT_EQ(status, 0) << text;
  // "112 (100.0%)  1,074 (100.0%)  PROGRAM TOTALS"
  std::smatch match;
  ASSERT_TRUE(std::regex_search(text, match, std::regex(R"(([\d,]+) \(\s*[\d.]+%\)\s+([\d,]+) \(\s*[\d.]+%\)\s+PROGRAM TOTALS)")))
      << text;
  EXPECT_EQ(Number(match[1]), m.Instructions);
  EXPECT_EQ(Number(match[2]), m.TStates);
  // Every routine's line: instructions, T-states, file:name. Their sum is
  // the total.
  std::map<std::string, std::pair<uint64_t, uint64_t>> self;
  const std::regex line(R"(^\s*([\d,]+) \(\s*[\d.]+%\)\s+([\d,]+) \(\s*[\d.]+%\)\s+(\S+):(.+?)\s*$)");
  // The first table, by file:function, up to the blank line after it.
  std::istringstream lines(text.substr(text.find("file:function")));
  std::string l;
  uint64_t sumT = 0;
  std::getline(lines, l);
  std::getline(lines, l);
  while (std::getline(lines, l) && !l.empty())
    if (std::regex_match(l, match, line)) {
      const std::pair<uint64_t, uint64_t> cost{Number(match[1]), Number(match[2])};
      self[match[4]].first += cost.first;
      self[match[4]].second += cost.second;
      sumT += cost.second;
    }
  EXPECT_EQ(sumT, m.TStates) << text;
  EXPECT_EQ(self["addb"], std::make_pair(uint64_t(40), uint64_t(220))) << text;
  EXPECT_EQ(self["double"], std::make_pair(uint64_t(22), uint64_t(198))) << text;
  EXPECT_EQ(self["sub_0008"], std::make_pair(uint64_t(2), uint64_t(14))) << text;
  EXPECT_EQ(self["BIOS WBOOT"], std::make_pair(uint64_t(1), uint64_t(10))) << text;
  // The source file of the routines with lines, unknown for the others.
  EXPECT_NE(text.find("profile_shape.asm:addb"), std::string::npos) << text;
  EXPECT_NE(text.find("???:sub_0008"), std::string::npos) << text;
  // With --inclusive=yes, tail's cost takes in double's through the jump.
  const std::string inclusive =
      Output(std::string(PZ80_CALLGRIND_ANNOTATE) + " --inclusive=yes --threshold=100 " + Quote(file), status);
  ASSERT_EQ(status, 0) << inclusive;
  EXPECT_TRUE(std::regex_search(inclusive, std::regex(R"(\b4 \(\s*[\d.]+%\)\s+32 \(\s*[\d.]+%\)\s+\S+:tail\b)")))
      << inclusive;
}

// lcov --summary and genhtml read the tracefile; the lines run and not run
// are the fixture's.
TEST_F(ProfileFiles, LcovAndGenhtmlReadTheCoverage) {
  if (std::string(PZ80_LCOV).empty() || std::string(PZ80_GENHTML).empty()) GTEST_SKIP() << "lcov is not installed";
  LoadFixture();
  Run(false);
  const std::string file = (dir / "shape.info").string();
  ASSERT_EQ(WriteLcov(profiler, names, file), "");
  const std::string trace = ReadAll(file);
  // Twenty-seven lines of code (the data lines left out); the two of the
  // routine that never runs not run, and that routine not run either.
  EXPECT_NE(trace.find("LF:27\nLH:25\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("DA:39,0\nDA:40,0\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("DA:14,10\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("DA:16,10\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("DA:21,1\n"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("DA:43,"), std::string::npos) << trace;
  EXPECT_NE(trace.find("FNDA:0,unused\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("FNDA:10,addb\n"), std::string::npos) << trace;
  // Code no line holds: page zero's JP, the RST's routine, the BIOS.
  const std::string routines = ReadAll(file + ".routines");
  EXPECT_NE(routines.find("sub_0000  $0000-$0000  instructions run: 1\n"
                          "sub_0008  $0008-$0009  instructions run: 2\n"
                          "BIOS WBOOT  $FF03-$FF03  instructions run: 1\n"),
            std::string::npos)
      << routines;
  int status = 0;
  const std::string summary = Output(std::string(PZ80_LCOV) + " --summary " + Quote(file), status);
  ASSERT_EQ(status, 0) << summary;
  std::smatch match;
  ASSERT_TRUE(std::regex_search(summary, match, std::regex(R"(lines\.*: [\d.]+% \((\d+) of (\d+) lines\))")))
      << summary;
  // The source's 25 of 27, and the summary's three routines, all run.
  EXPECT_EQ(match[1], "28");
  EXPECT_EQ(match[2], "30");
  const std::string html = (dir / "html").string();
  const std::string rendered =
      Output(std::string(PZ80_GENHTML) + " --quiet -o " + Quote(html) + " " + Quote(file), status);
  EXPECT_EQ(status, 0) << rendered;
  EXPECT_TRUE(fs::exists(fs::path(html) / "index.html"));
  EXPECT_EQ(rendered.find("WARNING"), std::string::npos) << rendered;
}

// A file that cannot be written is said so, and nothing half-written is
// left in its place.
TEST_F(ProfileFiles, UnwritableFileIsSaidAndLeavesNothing) {
  LoadFixture();
  Run();
  const std::string file = (dir / "no-such-folder" / "p.callgrind").string();
  const std::string error = WriteCallgrind(profiler, names, "x", file);
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
  EXPECT_NE(WriteLcov(profiler, names, file), "");
  EXPECT_FALSE(fs::exists(file));
}

// What an output's name leads to is written, never replaced by something
// else: a link stays a link, a pipe a pipe, a device a device; a regular
// file is replaced whole with its permissions, or written in place when it
// has a second name; a file the writer may not write is refused by its
// name; and no other name in its folder is made, changed or removed (a
// FILE.part of the user's own included).
TEST_F(ProfileFiles, AnOutputIsWrittenWhereItsNameLeadsAndNoOtherNameIsTouched) {
  LoadFixture();
  Run();
  // Only root makes devices: without them those cases are left out.
  const bool devices = ::mknod((dir / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
  fs::remove(dir / "null");
  auto MakeNull = [](const fs::path& p) { ASSERT_EQ(::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0); };
  auto kind = [](const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return std::string("missing");
    return std::string(S_ISLNK(st.st_mode) ? "link" : S_ISFIFO(st.st_mode) ? "fifo" : S_ISREG(st.st_mode) ? "file"
                       : S_ISDIR(st.st_mode) ? "folder" : S_ISCHR(st.st_mode) ? "device" : "other");
  };
  auto namesIn = [](const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
  };
  auto write = [](const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; };
  struct TCase {
    const char* Name;
    std::function<std::string(const fs::path& folder)> Setup;  // the output's path
    bool Refused;
    std::function<void(const fs::path& folder, const std::string& out, const std::string& written)> Check;
    std::set<std::string> Names;  // the folder's names after; "*" the routines file when made
    bool Device = false;          // needs a device made
  };
  const bool root = ::geteuid() == 0;
  const TCase cases[] = {
      {"a new file", [](const fs::path& f) { return (f / "out").string(); }, false,
       [&](const fs::path& f, const std::string&, const std::string& written) {
         EXPECT_EQ(kind(f / "out"), "file");
         EXPECT_EQ(ReadAll((f / "out").string()), written);
       },
       {"out", "*"}},
      {"a regular file: replaced, its permissions kept, FILE.part left as it was",
       [&](const fs::path& f) {
         write(f / "out", "old");
         fs::permissions(f / "out", fs::perms(0640));
         write(f / "out.part", "the user's own");
         return (f / "out").string();
       },
       false,
       [&](const fs::path& f, const std::string&, const std::string& written) {
         EXPECT_EQ(ReadAll((f / "out").string()), written);
         EXPECT_EQ(fs::status(f / "out").permissions(), fs::perms(0640));
         EXPECT_EQ(ReadAll((f / "out.part").string()), "the user's own");
       },
       {"out", "out.part", "*"}},
      {"a link to a file: the link stays, the file it leads to is written",
       [&](const fs::path& f) {
         write(f / "target", "old");
         fs::create_symlink("target", f / "out");
         return (f / "out").string();
       },
       false,
       [&](const fs::path& f, const std::string&, const std::string& written) {
         EXPECT_EQ(kind(f / "out"), "link");
         EXPECT_EQ(ReadAll((f / "target").string()), written);
       },
       {"out", "target", "*"}},
      {"a link that leads nowhere yet: the file is made where it leads",
       [&](const fs::path& f) {
         fs::create_symlink("made", f / "out");
         return (f / "out").string();
       },
       false,
       [&](const fs::path& f, const std::string&, const std::string& written) {
         EXPECT_EQ(kind(f / "out"), "link");
         // (A tracefile written in place has no routines file to name.)
         const std::string made = ReadAll((f / "made").string());
         EXPECT_EQ(made.substr(0, made.find('\n')), written.substr(0, written.find('\n')));
         EXPECT_EQ(made.size() >= 4 ? made.substr(made.size() - 4) : made, written.substr(written.size() - 4));
       },
       {"out", "made"}},
      // Devices made here (a twin of /dev/null): a writer that went wrong
      // would replace these, never the system's own.
      {"a link to a device: the link stays, the device is written",
       [&](const fs::path& f) {
         MakeNull(f / "device");
         fs::create_symlink("device", f / "out");
         return (f / "out").string();
       },
       false,
       [&](const fs::path& f, const std::string&, const std::string&) {
         EXPECT_EQ(kind(f / "out"), "link");
         EXPECT_EQ(kind(f / "device"), "device");
       },
       {"out", "device"}, true},
      {"a device", [&](const fs::path& f) {
         MakeNull(f / "out");
         return (f / "out").string();
       },
       false, [&](const fs::path& f, const std::string&, const std::string&) { EXPECT_EQ(kind(f / "out"), "device"); },
       {"out"}, true},
      {"a file of two names: written in place, both names see it",
       [&](const fs::path& f) {
         write(f / "out", "old");
         fs::create_hard_link(f / "out", f / "second");
         return (f / "out").string();
       },
       false,
       [&](const fs::path& f, const std::string&, const std::string& written) {
         EXPECT_EQ(ReadAll((f / "out").string()), written);
         EXPECT_EQ(ReadAll((f / "second").string()), written);
         EXPECT_EQ(fs::hard_link_count(f / "out"), 2u);
       },
       {"out", "second", "*"}},
      {"a file the writer may not write: refused by its name, left as it was",
       [&](const fs::path& f) {
         write(f / "out", "old");
         fs::permissions(f / "out", fs::perms(0444));
         return (f / "out").string();
       },
       true,
       [&](const fs::path& f, const std::string&, const std::string&) {
         EXPECT_EQ(ReadAll((f / "out").string()), "old");
         EXPECT_EQ(kind(f / "out"), "file");
         EXPECT_EQ(fs::status(f / "out").permissions(), fs::perms(0444));
       },
       {"out"}},
      {"a folder: refused by its name",
       [&](const fs::path& f) {
         fs::create_directory(f / "out");
         return (f / "out").string();
       },
       true, [&](const fs::path& f, const std::string&, const std::string&) { EXPECT_EQ(kind(f / "out"), "folder"); },
       {"out"}},
  };
  for (const bool callgrind : {true, false}) {
    // What the writer writes, written to a new file.
    const fs::path reference = dir / "reference";
    const std::string written = [&] {
      const std::string error = callgrind ? WriteCallgrind(profiler, names, "x", reference.string())
                                          : WriteLcov(profiler, names, reference.string());
      EXPECT_EQ(error, "");
      return ReadAll(reference.string());
    }();
    ASSERT_FALSE(written.empty());
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(callgrind ? "callgrind: " : "lcov: ") + c.Name);
      if (root && std::string(c.Name).find("may not write") != std::string::npos) continue;  // root may
      if (c.Device && !devices) continue;
      const fs::path folder = dir / "case";
      fs::remove_all(folder);
      fs::create_directories(folder);
      const std::string out = c.Setup(folder);
      const std::string error =
          callgrind ? WriteCallgrind(profiler, names, "x", out) : WriteLcov(profiler, names, out);
      if (c.Refused) {
        EXPECT_EQ(error.rfind("cannot write " + out + ": ", 0), 0u) << error;
      } else {
        EXPECT_EQ(error, "");
      }
      // The tracefile names where the routines file is: the text differs
      // from the reference's there only.
      std::string expected = written;
      if (!callgrind)
        for (size_t at; (at = expected.find((reference.string() + ".routines"))) != std::string::npos;)
          expected.replace(at, reference.string().size() + 9, fs::absolute(out).lexically_normal().string() + ".routines");
      c.Check(folder, out, expected);
      std::set<std::string> wanted;
      for (const std::string& n : c.Names)
        if (n != "*") wanted.insert(n);
        else if (!callgrind) wanted.insert("out.routines");
      EXPECT_EQ(namesIn(folder), wanted);
      fs::permissions(folder, fs::perms::owner_all);
      if (fs::exists(folder / "out")) fs::permissions(folder / "out", fs::perms::owner_all, fs::perm_options::add);
    }
  }
}

// A pipe is written as a pipe: its reader gets the whole file, and nothing
// takes its place.
TEST_F(ProfileFiles, APipeIsWrittenAndStaysAPipe) {
  LoadFixture();
  Run();
  for (const bool callgrind : {true, false}) {
    SCOPED_TRACE(callgrind ? "callgrind" : "lcov");
    const fs::path fifo = dir / "out";
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A reader, and a writer of the test's own that keeps the pipe open
    // until the file has been written.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int keep = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(keep, 0);
    ASSERT_EQ(::fcntl(reader, F_SETFL, 0), 0);
    std::string got;
    std::thread read([&] {
      char buffer[4096];
      for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, size_t(n));
    });
    const std::string error = callgrind ? WriteCallgrind(profiler, names, "x", fifo.string())
                                        : WriteLcov(profiler, names, fifo.string());
    ::close(keep);
    read.join();
    ::close(reader);
    EXPECT_EQ(error, "");
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_NE(got.find(callgrind ? "# callgrind format\n" : "end_of_record\n"), std::string::npos) << got;
    // No file beside a pipe.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  }
}

// ---- pz80-run --profile and --coverage --------------------------------------------------

// The runner finds the list file beside the program, writes both files at
// the end, and callgrind_annotate and lcov read them.
TEST_F(ProfileFiles, RunnerWritesBothFilesWithTheListFilesLines) {
  const std::string profile = (dir / "p.callgrind").string(), coverage = (dir / "c.info").string();
  const TRunResult r = RunPz80({"--profile", profile, "--coverage", coverage, Fixture + ".com"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  const std::string callgrind = ReadAll(profile);
  EXPECT_NE(callgrind.find("\nsummary: 112 1074\n"), std::string::npos) << callgrind;
  EXPECT_NE(callgrind.find("profile_shape.asm\nfn=addb\n"), std::string::npos) << callgrind;
  EXPECT_NE(ReadAll(coverage).find("\nLF:27\nLH:25\n"), std::string::npos);
  if (std::string(PZ80_CALLGRIND_ANNOTATE).empty()) return;
  int status = 0;
  const std::string text = Output(std::string(PZ80_CALLGRIND_ANNOTATE) + " " + Quote(profile), status);
  EXPECT_EQ(status, 0) << text;
  EXPECT_NE(text.find("1,074 (100.0%)  PROGRAM TOTALS"), std::string::npos) << text;
}

// Files that cannot be written: the run still ends, the exit status says
// so (5) with the reason; a --list that is not the program's is refused (2).
TEST_F(ProfileFiles, RunnerSaysWhatCannotBeWritten) {
  const std::string nowhere = (dir / "no-such-folder" / "p").string();
  const TRunResult r = RunPz80({"--profile", nowhere, Fixture + ".com"});
  EXPECT_EQ(r.ExitCode, 5);
  EXPECT_NE(r.Err.find("pz80-run: --profile cannot write " + nowhere + ": No such file or directory"),
            std::string::npos)
      << r.Err;
  const TRunResult list = RunPz80({"--coverage", (dir / "c.info").string(), "--list",
                                   std::string(PZ80_FIXTURE_DIR) + "/dap_hello.lst", Fixture + ".com"});
  EXPECT_EQ(list.ExitCode, 2);
  EXPECT_NE(list.Err.find("does not match the program in memory"), std::string::npos) << list.Err;
}

// A C program's coverage is by C line, from SDCC's debug file beside it.
TEST_F(ProfileFiles, CProgramsCoverageIsByCLine) {
  const std::string built = PZ80_C_FIXTURE_DIR;
  if (built.empty()) GTEST_SKIP() << "sdcc was not found when the build was configured";
  // The program with its debug files and its sources beside it.
  for (const char* f : {"cfix.com", "cfix.cdb", "cfix.ihx"}) fs::copy_file(built + "/" + f, dir / f);
  for (const char* f : {"cfix.c", "cfix_two.c"})
    fs::copy_file(std::string(PZ80_SOURCE_DIR) + "/tests/debug/fixtures/c/" + f, dir / f);
  const std::string coverage = (dir / "c.info").string(), profile = (dir / "c.callgrind").string();
  const TRunResult r = RunPz80({"--coverage", coverage, "--profile", profile, (dir / "cfix.com").string()});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  const std::string trace = ReadAll(coverage);
  // The lines of cfix.c with their marks: the loop's body three times, the
  // last line of main once.
  const std::vector<std::string> source = [&] {
    std::vector<std::string> lines;
    std::istringstream in(ReadAll(std::string(PZ80_SOURCE_DIR) + "/tests/debug/fixtures/c/cfix.c"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }();
  auto lineOf = [&](const std::string& mark) {
    for (size_t k = 0; k < source.size(); ++k)
      if (source[k].find(mark) != std::string::npos) return int(k + 1);
    return 0;
  };
  const size_t cfile = trace.find("/cfix.c\n");
  ASSERT_NE(cfile, std::string::npos) << trace;
  const std::string record = trace.substr(cfile, trace.find("end_of_record", cfile) - cfile);
  EXPECT_NE(record.find("\nDA:" + std::to_string(lineOf("@loop")) + ",3\n"), std::string::npos) << record;
  EXPECT_NE(record.find("\nDA:" + std::to_string(lineOf("@end")) + ",1\n"), std::string::npos) << record;
  EXPECT_NE(record.find("\nFN:"), std::string::npos) << record;
  // The callgrind file's routines are the C functions, at their lines.
  const std::string callgrind = ReadAll(profile);
  EXPECT_NE(callgrind.find("\nfn=sum\n"), std::string::npos) << callgrind;
  EXPECT_NE(callgrind.find("\ncfn=add\n"), std::string::npos) << callgrind;
  if (std::string(PZ80_LCOV).empty()) return;
  int status = 0;
  const std::string summary = Output(std::string(PZ80_LCOV) + " --summary " + Quote(coverage), status);
  EXPECT_EQ(status, 0) << summary;
}

}  // namespace
