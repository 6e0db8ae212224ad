// pz80-pascal on the real compilers of I.5 and IV (copies of the shared
// discs): errors as FILE:LINE:COLUMN lines, the code file and listing, a run
// with stdin, stdout and a host file, run-time errors at their source line,
// exit statuses, and the user's images never written.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "pascal/pascal_listing.h"
#include "tests/disc/disc_fixture.h"

namespace {

using disc_test::ReadBytes;
using disc_test::TScratch;
using disc_test::WriteBytes;

struct TResult {
  int Status = -1;
  std::string Out, Err;
};

struct TSystem {
  const char* Name;
  const char* Boot;
  const char* Second;
  const char* Volume;  // the boot disc's volume
};
const TSystem Systems[] = {
    {"I.5", "psystem/ucsd-i5-1.dsk", "psystem/ucsd-i5-2.dsk", "PASCAL8"},
    {"IV", "psystem-iv/ucsd-iv-1.dsk", "psystem-iv/ucsd-iv-2.dsk", "SYS1"},
};

class Pz80PascalTest : public ::testing::TestWithParam<TSystem> {
 protected:
  void SetUp() override {
    for (const char* disc : {GetParam().Boot, GetParam().Second}) {
      const std::vector<uint8_t> bytes = ReadBytes(std::string(PZ80_TESTDATA_DIR) + "/" + disc);
      if (bytes.size() != 256256) GTEST_SKIP() << disc << " not found";
      const std::string path = scratch.Path(disc == GetParam().Boot ? "boot.dsk" : "second.dsk");
      WriteBytes(path, bytes);
      (disc == GetParam().Boot ? boot : second) = path;
      originals.push_back(bytes);
    }
  }
  void TearDown() override {
    if (!boot.empty()) {
      EXPECT_EQ(ReadBytes(boot), originals[0]) << "the user's image was written";
    }
    if (!second.empty()) {
      EXPECT_EQ(ReadBytes(second), originals[1]) << "the user's image was written";
    }
  }
  std::string Source(const std::string& fixture) {
    const std::string path = scratch.Path(fixture);
    WriteBytes(path, ReadBytes(std::string(PZ80_SOURCE_DIR) + "/tests/pascal/fixtures/" + fixture));
    return path;
  }
  TResult Run(const std::string& arguments, const std::string& input = {}) {
    const std::string in = scratch.Path("in" + std::to_string(++runs_));
    const std::string out = scratch.Path("out" + std::to_string(runs_)), err = scratch.Path("err" + std::to_string(runs_));
    WriteBytes(in, std::vector<uint8_t>(input.begin(), input.end()));
    const std::string command = std::string(PZ80_PASCAL_PATH) + " --drive A=" + boot + " --drive B=" + second + " " +
                                arguments + " <" + in + " >" + out + " 2>" + err;
    const int raw = std::system(command.c_str());
    TResult r;
    r.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    const std::vector<uint8_t> o = ReadBytes(out), e = ReadBytes(err);
    r.Out.assign(o.begin(), o.end());
    r.Err.assign(e.begin(), e.end());
    return r;
  }
  static bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

  TScratch scratch;
  std::string boot, second;
  std::vector<std::vector<uint8_t>> originals;

 private:
  int runs_ = 0;
};

TEST_P(Pz80PascalTest, ThreeErrorsInThreeProceduresGiveThreeLinesAndNoCode) {
  const std::string source = Source("three.pas");
  const std::string code = scratch.Dir + "/three.code";
  const TResult r = Run(source);
  EXPECT_EQ(r.Status, 1) << r.Err;
  std::vector<std::string> located;
  std::istringstream lines(r.Err);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(source + ":", 0) == 0) located.push_back(line.substr(source.size()));
  ASSERT_EQ(located.size(), 3u) << r.Err;
  EXPECT_EQ(located[0], ":6:12: error 58: Error in <factor> (bad expression)");
  EXPECT_EQ(located[1], ":12:8: error 104: Undeclared identifier");
  EXPECT_EQ(located[2], ":17:12: error 129: Type conflict of operands");
  EXPECT_NE(r.Err.find("   s := nosuchname;\n        ^\n"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("3 errors: no code file written"), std::string::npos) << r.Err;
  EXPECT_FALSE(Exists(code));
}

TEST_P(Pz80PascalTest, RunsWithStdinStdoutAndAHostFile) {
  const std::string source = Source("divide.pas");
  const std::string file = scratch.Path("out.txt"), code = scratch.Path("divide.code");
  const std::string fileOption = std::string(" --file ") + GetParam().Volume + ":OUT.TEXT=" + file;
  TResult r = Run("--run" + fileOption + " " + source, "hello world\n5\n");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "hello world\nread hello world\n5\nquotient 20\n");
  const std::vector<uint8_t> written = ReadBytes(file);
  EXPECT_EQ(std::string(written.begin(), written.end()), "got hello world\n");
  EXPECT_TRUE(Exists(code));

  // A division by zero: reported at its line, the output before it kept.
  r = Run("--run" + fileOption + " " + source, "again\n0\n");
  EXPECT_EQ(r.Status, 4) << r.Err;
  EXPECT_EQ(r.Out, "again\nread again\n0\n");
  EXPECT_NE(r.Err.find(source + ":12: run-time error: Divide by zero ("), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("   n := 100 div d;"), std::string::npos) << r.Err;
  const std::vector<uint8_t> again = ReadBytes(file);
  EXPECT_EQ(std::string(again.begin(), again.end()), "got again\n");

  // Input that ends while the program waits for more.
  r = Run("--run " + source, "only a line\n");
  EXPECT_EQ(r.Status, 5) << r.Err;
  EXPECT_NE(r.Err.find("the program waits for input, but stdin has ended"), std::string::npos) << r.Err;
}

TEST_P(Pz80PascalTest, HostLineEndsLowerCaseOutputAndListing) {
  const std::string source = Source("crlf.pas");
  const std::string code = scratch.Path("hello.bin"), listing = scratch.Path("crlf.lst");
  TResult r = Run("-o " + code + " --list " + source);
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::vector<uint8_t> bytes = ReadBytes(code);
  EXPECT_GE(bytes.size(), 512u);
  const std::vector<uint8_t> text = ReadBytes(listing);
  std::string error;
  const std::optional<pascal::TListing> parsed = pascal::ParseListing(std::string(text.begin(), text.end()), error);
  ASSERT_TRUE(parsed) << error;
  ASSERT_EQ(parsed->Lines.size(), 4u);
  EXPECT_EQ(parsed->Lines[2].Text, "  writeln('hello')");
  scratch.Path("crlf.code");
  r = Run("--run " + source);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "hello\n");
}

TEST_P(Pz80PascalTest, IncludesBesideTheSourceGoAlong) {
  const std::string source = Source("inc_main.pas");
  const std::string defs = Source("inc_defs.pas");
  TResult r = Run(source);
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_NE(r.Err.find(defs + ":3:11: error 58: "), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find(source + ":5:8: error 104: Undeclared identifier"), std::string::npos) << r.Err;

  // A run-time error in an included procedure is at its line there.
  const std::string run = Source("inc_run.pas");
  const std::string div = Source("inc_div.pas");
  scratch.Path("inc_run.code");
  r = Run("--run " + run, "4\n");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "4\nhalf 2\n");
  r = Run("--run " + run, "0\n");
  EXPECT_EQ(r.Status, 4) << r.Err;
  EXPECT_NE(r.Err.find(div + ":3: run-time error: Divide by zero"), std::string::npos) << r.Err;
}

TEST_P(Pz80PascalTest, AProgramThatNeverEndsIsStoppedAtTheLimit) {
  const std::string source = Source("loop.pas");
  scratch.Path("loop.code");
  const TResult r = Run("--run --max-tstates 200000000 " + source);
  EXPECT_EQ(r.Status, 3) << r.Err;
  EXPECT_EQ(r.Out, "go\n");
  EXPECT_NE(r.Err.find("the program ran 200000000 T-states without ending or asking for a key"), std::string::npos)
      << r.Err;
}

INSTANTIATE_TEST_SUITE_P(Systems, Pz80PascalTest, ::testing::ValuesIn(Systems),
                         [](const ::testing::TestParamInfo<TSystem>& info) {
                           return std::string(info.param.Name) == "IV" ? std::string("IV") : std::string("I5");
                         });

TEST(Pz80PascalArgumentsTest, BadArgumentsAndFiles) {
  TScratch scratch;
  const std::string image = std::string(PZ80_TESTDATA_DIR) + "/psystem/ucsd-i5-1.dsk";
  const std::string junk = scratch.Path("junk.dsk"), source = scratch.Path("x.pas");
  WriteBytes(junk, std::vector<uint8_t>(256256, 0xE5));
  WriteBytes(source, {'b', 'e', 'g', 'i', 'n', '\n'});
  struct TCase {
    std::string Arguments, Message;
  };
  const TCase cases[] = {
      {"--drive A=" + image, "no SOURCE given"},
      {source, "no system disc"},
      {"--drive A=" + image + " " + scratch.Dir + "/missing.pas", "cannot read"},
      {"--drive A=" + junk + " " + source, "not a p-System volume"},
      {"--drive E=" + image + " " + source, "--drive wants X=IMAGE"},
      {"--drive A=" + image + " --file PZWORK:A.TEXT=a " + source, "--file goes with --run"},
      {"--drive A=" + image + " --run --file nocolon " + source, "--file wants VOL:NAME=PATH"},
      {"--drive A=" + image + " --bogus " + source, "unknown option --bogus"},
  };
  for (const TCase& c : cases) {
    const std::string err = scratch.Path("err");
    const int raw = std::system((std::string(PZ80_PASCAL_PATH) + " " + c.Arguments + " 2>" + err + " >/dev/null").c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 2) << c.Arguments;
    const std::vector<uint8_t> e = ReadBytes(err);
    EXPECT_NE(std::string(e.begin(), e.end()).find(c.Message), std::string::npos)
        << c.Arguments << "\n" << std::string(e.begin(), e.end());
  }
}

}  // namespace
