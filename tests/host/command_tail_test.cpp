// The command line of a program run as a command: the tail at 0080h and
// the default FCBs at 005Ch and 006Ch, made from the words as CP/M's
// command processor makes them from the line typed. A table of cases, and
// the same words given to the real command processor (CP/M 2.2 booted from
// the public system disc) and to pz80-run, page zero compared.
#include "host/command_tail.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/host/folder_fixture.h"
#include "tests/host/machine_fixture.h"
#include "tests/run_process.h"

namespace {

struct TTailCase {
  const char* Words;  // as typed after the command's name, single blanks
  const char* Tail;
  uint8_t Drive1;
  const char* Name1;  // the 11 bytes of name and type
  uint8_t Drive2;
  const char* Name2;
};

constexpr char Blank[] = "           ";

const TTailCase TailCases[] = {
    {"", "", 0, Blank, 0, Blank},
    {"hello", " HELLO", 0, "HELLO      ", 0, Blank},
    {"hello.asm", " HELLO.ASM", 0, "HELLO   ASM", 0, Blank},
    {"B:=A:*.COM[V]", " B:=A:*.COM[V]", 2, Blank, 0, Blank},
    {"A:X.COM b:y.txt", " A:X.COM B:Y.TXT", 1, "X       COM", 2, "Y       TXT"},
    {"*.*", " *.*", 0, "???????????", 0, Blank},
    {"VERYLONGNAME.TEXT SHORT", " VERYLONGNAME.TEXT SHORT", 0, "VERYLONGTEX", 0, "SHORT      "},
    {"B:", " B:", 2, Blank, 0, Blank},
    {"AB*CD.E*F X*", " AB*CD.E*F X*", 0, "AB??????E??", 0, "X???????   "},
    {"=HELLO", " =HELLO", 0, Blank, 0, Blank},
    {"HI,HI/N/E", " HI,HI/N/E", 0, "HI,HI/N/   ", 0, Blank},
    {"X.Y.Z", " X.Y.Z", 0, "X       Y  ", 0, "        Z  "},
    {"A;B C<D>E", " A;B C<D>E", 0, "A          ", 0, Blank},
    {"P:X Q:Y", " P:X Q:Y", 16, "X          ", 17, "Y          "},
    {"a_b c", " A_B C", 0, "A          ", 0, Blank},
    {"ONE TWO THREE", " ONE TWO THREE", 0, "ONE        ", 0, "TWO        "},
    {"12345678.1234 :X", " 12345678.1234 :X", 0, "12345678123", 0, Blank},
};

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find(' ', at);
    words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return words;
}

TEST(CommandTail, AsTheCommandProcessorMakesIt) {
  for (const TTailCase& c : TailCases) {
    SCOPED_TRACE(c.Words);
    TCommandTail tail;
    ASSERT_EQ(MakeCommandTail(Words(c.Words), tail), "");
    EXPECT_EQ(tail.Text, c.Tail);
    EXPECT_FALSE(tail.Cut);
    EXPECT_EQ(tail.Fcb1[0], c.Drive1);
    EXPECT_EQ(std::string(tail.Fcb1.begin() + 1, tail.Fcb1.begin() + 12), c.Name1);
    EXPECT_EQ(tail.Fcb2[0], c.Drive2);
    EXPECT_EQ(std::string(tail.Fcb2.begin() + 1, tail.Fcb2.begin() + 12), c.Name2);
    for (int k = 12; k < 16; ++k) EXPECT_EQ(tail.Fcb1[k] | tail.Fcb2[k], 0) << k;
  }
}

TEST(CommandTail, InPageZero) {
  std::array<uint8_t, 65536> memory;
  memory.fill(0x55);
  TCommandTail tail;
  ASSERT_EQ(MakeCommandTail({"a:one.txt", "two"}, tail), "");
  PutCommandTail(memory, tail);
  const std::string text = " A:ONE.TXT TWO";
  EXPECT_EQ(memory[0x80], text.size());
  EXPECT_EQ(std::string(memory.begin() + 0x81, memory.begin() + 0x81 + long(text.size())), text);
  EXPECT_EQ(memory[0x81 + text.size()], 0) << "a 0 after the tail";
  EXPECT_EQ(memory[0x5C], 1);
  EXPECT_EQ(std::string(memory.begin() + 0x5D, memory.begin() + 0x68), "ONE     TXT");
  EXPECT_EQ(std::string(memory.begin() + 0x6D, memory.begin() + 0x78), "TWO        ");
  for (uint16_t a : {0x68, 0x69, 0x6A, 0x6B, 0x7C, 0x7D, 0x7E, 0x7F}) EXPECT_EQ(memory[a], 0) << a;
  EXPECT_EQ(memory[0x5B], 0x55) << "nothing before the FCB";
  EXPECT_EQ(memory[0x100], 0x55) << "nothing after the buffer";
}

// A longer line than the buffer holds is cut; a byte BDOS 10 would not keep
// in its line (NUL, CR, LF, an editing key) is refused, any other control
// character (^Z for PIP's [S...^Z], TAB, ESC) kept as it is.
TEST(CommandTail, TooLongAndControlCharacters) {
  TCommandTail tail;
  ASSERT_EQ(MakeCommandTail({std::string(200, 'x')}, tail), "");
  EXPECT_TRUE(tail.Cut);
  EXPECT_EQ(tail.Text.size(), MaxCommandTail);
  std::array<uint8_t, 65536> memory{};
  memory[0x100] = 0xC3;
  PutCommandTail(memory, tail);
  EXPECT_EQ(memory[0x80], MaxCommandTail);
  EXPECT_EQ(memory[0xFF], 0);
  EXPECT_EQ(memory[0x100], 0xC3) << "the program's first byte stays";
  for (const std::string& bad : {std::string("x\r"), std::string("a\nb"), std::string("a\0b", 3), std::string("\x7f"),
                                 std::string("a\bb"), std::string("\x05"), std::string("\x10"), std::string("\x12"),
                                 std::string("\x15"), std::string("\x18")}) {
    TCommandTail kept;
    kept.Text = "kept";
    EXPECT_NE(MakeCommandTail({"ok", bad}, kept), "") << bad;
    EXPECT_EQ(kept.Text, "kept");
  }
  const struct {
    std::string Word, Text;
  } good[] = {{"b:=a:x.txt[sabc\x1a]", " B:=A:X.TXT[SABC\x1a]"}, {"a\tb", " A\tB"}, {"\x1b[a", " \x1b[A"},
              {"x\x03", " X\x03"}, {"\x1a", " \x1a"}};
  for (const auto& c : good) {
    TCommandTail tail2;
    EXPECT_EQ(MakeCommandTail({c.Word}, tail2), "") << c.Word;
    EXPECT_EQ(tail2.Text, c.Text);
  }
}

// Page zero from 005Ch on, as TAILDUMP.COM prints it: "[" hex "]".
std::vector<std::string> Dumps(const std::string& out) {
  std::vector<std::string> dumps;
  for (size_t at = out.find('['); at != std::string::npos; at = out.find('[', at + 1)) {
    const size_t end = out.find(']', at);
    if (end == std::string::npos) break;
    std::string hex;
    for (size_t k = at + 1; k < end; ++k)
      if (out[k] != '\r' && out[k] != '\n') hex += out[k];
    // Not a "[" of a command line echoed ("PIP B:=A:*.COM[V]").
    if (hex.size() == 2 * 164 && hex.find_first_not_of("0123456789ABCDEF") == std::string::npos)
      dumps.push_back(hex);
  }
  return dumps;
}

// The bytes both hold by definition: FCB 1's and FCB 2's first 15 (the
// 16th is a leftover of the command processor's own file), cr, the tail
// and the 0 after it.
std::string Defined(const std::string& hex) {
  if (hex.size() < 2 * 164) return "short dump: " + hex;
  const size_t length = std::stoul(hex.substr(2 * 36, 2), nullptr, 16);
  return hex.substr(0, 30) + " " + hex.substr(32, 30) + " " + hex.substr(64, 2) + " " +
         hex.substr(72, 2 * (1 + length + 1));
}

TEST(CommandTail, TheSameAsCpmsCommandProcessor) {
  const std::string disc = std::string(PZ80_TESTDATA_DIR) + "/cpm/cpm22-1.dsk";
  TTempFile system("cpm22.dsk"), script("tails.txt");
  {
    std::ifstream in(disc, std::ios::binary);
    system.Write(std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  }
  ASSERT_EQ(system.Read().size(), 77u * 26 * 128) << disc;
  const std::string put = "cpmcp -f ibm-3740 " + Quote(system.Path) + " " + Quote(PZ80_TAIL_DUMP_COM) + " 0:TAILDUMP.COM";
  ASSERT_EQ(std::system(put.c_str()), 0) << "cpmcp (Debian package cpmtools)";
  std::string text = "expect A>\n";
  for (const TTailCase& c : TailCases) text += std::string("send TAILDUMP") + (*c.Words ? " " : "") + c.Words + "\\r\n";
  text += "send DIR TAILDUMP.COM\\r\nexpect : TAILDUMP COM\n";
  script.WriteText(text);
  const TRunResult cpm = RunPz80({"--drive", "A=" + system.Path, "--script", script.Path, PZ80_CPM_COM});
  ASSERT_EQ(cpm.ExitCode, 0) << cpm.Err << cpm.Out;
  const std::vector<std::string> theirs = Dumps(cpm.Out);
  ASSERT_EQ(theirs.size(), std::size(TailCases)) << cpm.Out;

  TTempFolder folder("a");
  for (size_t k = 0; k < std::size(TailCases); ++k) {
    const TTailCase& c = TailCases[k];
    SCOPED_TRACE(c.Words);
    std::vector<std::string> args = {"--dir", "A=" + folder.Path, PZ80_TAIL_DUMP_COM};
    for (const std::string& word : Words(c.Words)) args.push_back(word);
    const TRunResult ours = RunPz80(args);
    ASSERT_EQ(ours.ExitCode, 0) << ours.Err;
    const std::vector<std::string> dump = Dumps(ours.Out);
    ASSERT_EQ(dump.size(), 1u) << ours.Out;
    EXPECT_EQ(Defined(dump[0]), Defined(theirs[k]));
  }
}

}  // namespace
