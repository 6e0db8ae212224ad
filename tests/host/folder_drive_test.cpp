// CP/M programs run as commands on host folders, through pz80-run as a
// user runs them: the Z80 fixture that calls every BDOS function from 12
// to 40 and checks each result; CP/M 2.2's own tools taken off the public
// system disc with cpmtools (ASM and LOAD, PIP between two folders, STAT,
// ED, M80 and L80); read-only drives and files, a full disc.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/host/folder_fixture.h"
#include "tests/host/machine_fixture.h"
#include "tests/run_process.h"

namespace {

const std::string SystemDisc = std::string(PZ80_TESTDATA_DIR) + "/cpm/cpm22-1.dsk";

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The text without carriage returns.
std::string Lines(const std::string& text) {
  std::string lines;
  for (char c : text)
    if (c != '\r') lines += c;
  return lines;
}

// pz80-run in a folder of its own (the current folder, so A:).
TRunResult RunIn(const std::string& folder, const std::vector<std::string>& args, const std::string* input = nullptr) {
  char here[4096];
  const std::string back = getcwd(here, sizeof here) ? here : ".";
  if (chdir(folder.c_str()) != 0) return {};
  TRunResult r = RunPz80(args, input);
  if (chdir(back.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << back;
  return r;
}

// ---- the BDOS functions, case by case ----------------------------------------------------

// BDOSCALL.COM runs its table of cases on drive A: (files made here) and
// B: (empty); a case that fails says so by name. Then the host files show
// what the calls did.
TEST(FolderDrive, EveryBdosFunctionFrom12To40) {
  TTempFolder a("a"), b("b");
  std::string data, big;
  for (int k = 0; k < 300; ++k) data += static_cast<char>((k * 3 + 1) & 0xFF);
  for (int k = 0; k < 157 * 128; ++k) big += static_cast<char>((k >> 7) & 0xFF);
  a.Write("data.txt", data);
  a.Write("Other.Txt", "other text");
  a.Write("big.dat", big);
  a.Write("old.txt", "old");
  a.Write("gone.txt", "gone");
  a.Write("readme", "read me");
  // Names CP/M cannot show, which no case may see.
  a.Write("toolongname.txt", "x");
  a.Write("a.b.c", "x");
  a.Write("sp ace.txt", "x");
  TTempFile image("c.dsk");
  image.Write(std::vector<uint8_t>(77 * 26 * 128, 0xE5));
  const TRunResult r =
      RunPz80({"--dir", "A=" + a.Path, "--dir", "B=" + b.Path, "--drive", "C=" + image.Path, PZ80_BDOS_CALLS_COM});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "END\r\n");

  EXPECT_EQ(a.Read("data.txt"), data);
  EXPECT_EQ(a.Read("big.dat"), big);
  EXPECT_EQ(a.Read("Other.Txt"), "other text") << "a rename onto it was refused";
  // Records 0 and 1, then 127: the records between are a hole of zeros.
  EXPECT_EQ(a.Read("new.txt"), std::string(256, 'N') + std::string(125 * 128, '\0') + std::string(128, 'N'));
  // Records 5 and 10, written at random.
  EXPECT_EQ(a.Read("rnd.dat"), std::string(640, '\0') + std::string(128, 'R') + std::string(512, '\0') +
                                   std::string(128, 'R'));
  EXPECT_FALSE(a.Has("old.txt"));
  EXPECT_EQ(a.Read("renamed.txt"), "old");
  struct stat info {};
  ASSERT_EQ(stat(a.File("renamed.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH), 0u) << "set read-only";
  EXPECT_FALSE(a.Has("gone.txt"));
  EXPECT_TRUE(a.Has("3/u3.txt")) << "user 3's file in subfolder 3";
  EXPECT_EQ(b.Names(), (std::vector<std::string>{"onb.txt"}));
  EXPECT_EQ(a.Names(), (std::vector<std::string>{"3", "Other.Txt", "a.b.c", "big.dat", "data.txt", "new.txt",
                                                 "readme", "renamed.txt", "rnd.dat", "sp ace.txt",
                                                 "toolongname.txt"}));
}

// ---- CP/M 2.2's own programs --------------------------------------------------------------

class CpmTools : public ::testing::Test {
 protected:
  // The programs, taken off the system disc into folder A:.
  void Take(const std::vector<std::string>& names) {
    std::string command = "cpmcp -f ibm-3740 " + Quote(SystemDisc);
    for (const std::string& name : names) command += " 0:" + name;
    ASSERT_EQ(Shell(command + " " + Quote(a.Path) + "/"), 0)
        << "cpmcp (Debian package cpmtools) could not take the programs off " << SystemDisc;
  }

  TTempFolder a{"a"};
};

// Source to a running program with CP/M's assembler and loader, each run
// as a command on the folder.
TEST_F(CpmTools, AsmAndLoadMakeAProgramThatRuns) {
  Take({"asm.com", "load.com"});
  a.Write("hello.asm",
          "        ORG     100H\r\n        MVI     C,9\r\n        LXI     D,MSG\r\n        CALL    5\r\n"
          "        RET\r\nMSG:    DB      'HELLO FROM ASM$'\r\n        END\r\n\x1A");
  TRunResult r = RunIn(a.Path, {"ASM", "HELLO"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err << r.Out;
  EXPECT_NE(Lines(r.Out).find("0118\n000H USE FACTOR\nEND OF ASSEMBLY"), std::string::npos) << r.Out;
  EXPECT_TRUE(a.Has("hello.hex"));
  EXPECT_TRUE(a.Has("hello.prn"));
  r = RunIn(a.Path, {"load", "hello"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err << r.Out;
  EXPECT_NE(r.Out.find("RECORDS WRITTEN 01"), std::string::npos) << r.Out;
  const std::string com = a.Read("hello.com");
  ASSERT_EQ(com.size(), 128u);
  // MVI C,9; LXI D,0109h; CALL 5; RET; the text
  EXPECT_EQ(com.substr(0, 10), std::string("\x0E\x09\x11\x09\x01\xCD\x05\x00\xC9H", 10));
  r = RunIn(a.Path, {"HELLO"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "HELLO FROM ASM");
}

// PIP copies every program from one folder to another and verifies each
// copy; every copy equals its original byte for byte.
TEST_F(CpmTools, PipCopiesBetweenTwoFolders) {
  const std::vector<std::string> programs = {"asm.com", "ddt.com", "dump.com", "ed.com", "load.com",
                                             "m80.com", "pip.com", "stat.com", "submit.com"};
  Take(programs);
  a.Write("note.txt", "not a program\r\n\x1A");
  TTempFolder b("b");
  const TRunResult r = RunIn(a.Path, {"--dir", "B=" + b.Path, "PIP", "B:=A:*.COM[V]"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err << r.Out;
  EXPECT_NE(r.Out.find("COPYING -"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("ERROR"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("Bdos Err"), std::string::npos) << r.Out;
  EXPECT_EQ(b.Names(), programs) << "each .COM file, with its name in small letters";
  for (const std::string& name : programs) EXPECT_EQ(b.Read(name), a.Read(name)) << name;
}

// STAT's figures on a folder: the free space from the host's (at most the
// 8 MB disc), every file's records, blocks and extents.
TEST_F(CpmTools, StatOnAFolder) {
  Take({"stat.com", "asm.com"});
  a.Write("big.dat", std::string(20000, 'b'));
  TRunResult r = RunIn(a.Path, {"STAT"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err << r.Out;
  EXPECT_EQ(r.Out.find("A: R/W, Space: "), 0u) << r.Out;
  const int space = std::atoi(r.Out.c_str() + 15);
  EXPECT_GT(space, 0) << r.Out;
  EXPECT_LE(space, 8160) << "the disc's 8 MB less the directory's 32 KB";
  r = RunIn(a.Path, {"STAT", "*.*"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err << r.Out;
  const std::string out = Lines(r.Out);
  EXPECT_NE(out.find(" Recs  Bytes  Ext Acc\n"), std::string::npos) << out;
  EXPECT_NE(out.find("   64     8k    1 R/W A:ASM.COM\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  157    20k    2 R/W A:BIG.DAT\n"), std::string::npos) << out;
  EXPECT_NE(out.find("   40     6k    1 R/W A:STAT.COM\n"), std::string::npos) << out;
  r = RunIn(a.Path, {"STAT", "DSK:"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err << r.Out;
  for (const char* line : {" 8192: Kilobyte Drive  Capacity", " 1024: 32  Byte Directory Entries",
                           "  128: Records/ Extent", "   16: Records/ Block", "    0: Reserved Tracks"})
    EXPECT_NE(r.Out.find(line), std::string::npos) << line << "\n" << r.Out;
}

// ED edits a file with keys from a pipe (line ends there are Enter): the
// new text in its place, the old file kept as .BAK.
TEST_F(CpmTools, EdEditsAFile) {
  Take({"ed.com"});
  a.Write("notes.txt", "LINE ONE\r\nLINE TWO\r\n\x1A");
  const std::string keys = "#A\nB\nI\nINSERTED FIRST\n\x1A\nE\n";
  const TRunResult r = RunIn(a.Path, {"ED", "NOTES.TXT"}, &keys);
  ASSERT_EQ(r.ExitCode, 0) << r.Err << r.Out;
  const std::string text = a.Read("notes.txt");
  EXPECT_EQ(text.substr(0, text.find('\x1A')), "INSERTED FIRST\r\nLINE ONE\r\nLINE TWO\r\n");
  EXPECT_EQ(text.size() % 128, 0u) << "ED writes whole records";
  EXPECT_EQ(a.Read("notes.bak"), "LINE ONE\r\nLINE TWO\r\n\x1A");
  EXPECT_FALSE(a.Has("notes.$$$"));
}

// Microsoft's assembler and linker from the disc build a program from
// Z80 source, and the program runs.
TEST_F(CpmTools, M80AndL80BuildAProgram) {
  Take({"m80.com", "l80.com"});
  a.Write("hi.mac",
          "\t.Z80\r\n\tCSEG\r\nSTART:\tLD\tC,9\r\n\tLD\tDE,MSG\r\n\tCALL\t5\r\n\tJP\t0\r\n"
          "MSG:\tDB\t\"HELLO FROM M80$\"\r\n\tEND\tSTART\r\n\x1A");
  TRunResult r = RunIn(a.Path, {"M80", "=HI"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err << r.Out;
  EXPECT_NE(r.Out.find("No Fatal error(s)"), std::string::npos) << r.Out;
  EXPECT_TRUE(a.Has("hi.rel"));
  r = RunIn(a.Path, {"L80", "HI,HI/N/E"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err << r.Out;
  ASSERT_TRUE(a.Has("hi.com")) << r.Out;
  r = RunIn(a.Path, {"HI"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "HELLO FROM M80");
}

// DDT moves itself under the BDOS, takes 0005h over and passes the calls
// on to the address 0006h gave it: the program it loads prints through it.
TEST_F(CpmTools, DdtRunsAProgram) {
  Take({"ddt.com"});
  TZ80Program p;
  p.LdDE(0x010B).Bdos(9).WarmBoot();  // print; JP 0000h (DDT's stack holds no return to 0000h)
  for (char c : std::string("UNDER DDT$")) p.Raw({uint8_t(c)});
  a.Write("prog.com", std::string(p.Bytes.begin(), p.Bytes.end()));
  const std::string keys = "L100,105\nG\n";
  const TRunResult r = RunIn(a.Path, {"--max-tstates", "100000000", "DDT", "PROG.COM"}, &keys);
  EXPECT_EQ(r.ExitCode, 0) << r.Err << r.Out;
  EXPECT_NE(r.Out.find("DDT VERS 2.2"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("0100  LXI  D,010B"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("UNDER DDT"), std::string::npos) << r.Out;
}

// ---- read-only drives and files --------------------------------------------------------

// PIP onto a drive attached read-only: CP/M's "Bdos Err On B: R/O" on the
// console, the run's end with status 10, and nothing written.
TEST_F(CpmTools, PipOntoAReadOnlyFolder) {
  Take({"pip.com"});
  TTempFolder b("b");
  b.Write("keep.txt", "kept");
  const TRunResult r = RunIn(a.Path, {"--dir", "B=" + b.Path + ":ro", "PIP", "B:=A:PIP.COM"});
  EXPECT_EQ(r.ExitCode, 10) << r.Err << r.Out;
  EXPECT_NE(r.Out.find("\r\nBdos Err On B: R/O\r\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Err.find("CP/M error, emulation will stop: Bdos Err On B: R/O"), std::string::npos) << r.Err;
  EXPECT_EQ(b.Names(), (std::vector<std::string>{"keep.txt"}));
  EXPECT_EQ(b.Read("keep.txt"), "kept");
}

// A program writing to a file without write permission: "File R/O", status
// 10, the file as it was (root is no exception: the permission is CP/M's
// read-only attribute).
TEST(FolderDrive, WritingAReadOnlyFileEndsTheRun) {
  TTempFolder a("a");
  a.Write("locked.txt", std::string(128, 'L'));
  chmod(a.File("locked.txt").c_str(), 0444);
  TZ80Program p;
  p.LdDE(0x005C).Bdos(15);  // open the file FCB 1 names
  p.LdDE(0x005C).Bdos(21);  // write record 0 over it
  p.WarmBoot();
  TTempFile program("write.com");
  program.Write(p.Bytes);
  const TRunResult r = RunPz80({"--dir", "A=" + a.Path, program.Path, "LOCKED.TXT"});
  EXPECT_EQ(r.ExitCode, 10) << r.Err;
  EXPECT_EQ(r.Out, "\r\nBdos Err On A: File R/O\r\n");
  EXPECT_EQ(a.Read("locked.txt"), std::string(128, 'L'));
}

// --trace names each file call on a line of its own after the call's, with
// ';' in front.
TEST(FolderDrive, TheTraceNamesEachFileCall) {
  TTempFolder a("a");
  a.Write("data.txt", std::string(100, 'd'));
  TZ80Program p;
  p.LdDE(0x005C).Bdos(15).LdDE(0x005C).Bdos(20).LdDE(0x005C).Bdos(20);
  p.WarmBoot();
  TTempFile program("read.com"), trace("trace.txt");
  program.Write(p.Bytes);
  const TRunResult r = RunPz80({"--dir", "A=" + a.Path, "--trace", trace.Path, program.Path, "data.txt"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const std::string text = ReadAll(trace.Path);
  std::vector<std::string> calls;
  std::string previous;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    if (line.rfind(";", 0) == 0) {
      calls.push_back(line);
      EXPECT_NE(previous.find("0005               BDOS call"), std::string::npos) << previous;
    }
    previous = line;
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"; BDOS 15 open A:DATA.TXT -> 00",
                                             "; BDOS 20 read A:DATA.TXT record 0 -> 00",
                                             "; BDOS 20 read A:DATA.TXT record 1 -> 01"}));
}

// A drive with nothing on it: CP/M's select error, as CP/M gives it, ends
// the run (a program told FFh would list A:'s files for it).
TEST_F(CpmTools, StatOnADriveWithNothing) {
  Take({"stat.com"});
  const TRunResult r = RunIn(a.Path, {"STAT", "C:*.*"});
  EXPECT_EQ(r.ExitCode, 10) << r.Err << r.Out;
  EXPECT_NE(r.Out.find("Bdos Err On C: Select"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("A:STAT.COM"), std::string::npos) << r.Out;
}

// ---- a full disc --------------------------------------------------------------------------

// The host's file size limit (setrlimit in the child that runs pz80-run)
// makes the disc full in the middle of a record: the write gives CP/M's
// "disc full" (2), the Debug page names the host's error, and the file
// keeps every byte it had, its length included.
TEST(FolderDrive, AFullDiscLosesNothing) {
  TTempFolder a("a");
  a.Write("log.dat", std::string(2048, 'X'));
  // Open LOG.DAT, seek to record 16 (ex 0, cr 16), write 'Y' records until
  // a write fails; then print the failing result and the records written.
  TZ80Program p;
  p.LdDE(0x005C).Bdos(15);
  p.Raw({0x3E, 16, 0x32, 0x7C, 0x00});  // LD A,16; LD (007Ch),A: cr
  p.LdHL(0x0080).Raw({0x36, 'Y', 0x2C, 0x20, 0xFB});  // fill the DMA record: LD (HL),'Y'; INC L; JR NZ
  p.Raw({0x06, 0x00});                                // LD B,0: records written
  const uint16_t loop = p.Here();
  p.Raw({0xC5}).LdDE(0x005C).Bdos(21).Raw({0xC1});   // PUSH BC; write; POP BC
  p.Raw({0xB7, 0x20, 0x04, 0x04}).Jp(loop);           // OR A; JR NZ,+4; INC B; JP loop
  p.Raw({0xC5, 0xC6, '0', 0x5F}).Bdos(2);             // PUSH BC; ADD A,'0'; LD E,A; print the result
  p.Raw({0xC1, 0x78, 0xC6, '@', 0x5F}).Bdos(2);       // POP BC; LD A,B; ADD A,'@'; print the count
  p.WarmBoot();
  TTempFile program("fill.com"), out("out"), err("err");
  program.Write(p.Bytes);
  const pid_t child = fork();
  if (child == 0) {
    const rlimit limit{4096 + 64, 4096 + 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    const int in = open("/dev/null", O_RDONLY), o = open(out.Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
              e = open(err.Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    const std::string dir = "A=" + a.Path;
    execl(PZ80_RUN_PATH, "pz80-run", "--debug", "--dir", dir.c_str(), program.Path.c_str(), "LOG.DAT", nullptr);
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "pz80-run died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadAll(err.Path);
  EXPECT_EQ(ReadAll(out.Path), "2P") << "disc full after 16 records";
  EXPECT_NE(ReadAll(err.Path).find("log.dat: File too large"), std::string::npos) << ReadAll(err.Path);
  EXPECT_EQ(a.Read("log.dat"), std::string(2048, 'X') + std::string(2048, 'Y'));
}

}  // namespace
