// What a program writes to a folder drive's files is held back (host/
// bdos_files.h) and written when another process could look: when the
// program waits for a key, when its run stops, and when pz80-run is ended
// by a signal it can catch. None of these may lose or shorten a file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/host/folder_fixture.h"
#include "tests/host/machine_fixture.h"
#include "tests/run_process.h"

namespace {

constexpr uint16_t Fcb = 0x005C, Pass = 0x0040;
constexpr int FileRecords = 512;

// Writes LOG.DAT (the FCB at 005Ch, named by the command line or the test)
// for ever: record after record of 0..511 with BDOS 34, each record 128
// bytes of the pass's number, the pass counted up after record 511. A
// file that holds whole records, the first k of pass v and the rest of
// pass v - 1, is what the program had written at some moment.
TZ80Program EndlessWriter() {
  TZ80Program p;
  p.LdDE(Fcb).Bdos(22);
  p.Raw({0xAF, 0x32, uint8_t(Pass), 0x00});  // XOR A; LD (Pass),A
  p.LdHL(0).Raw({0x22, 0x7D, 0x00});         // LD (007Dh),HL: r0, r1
  p.Raw({0x32, 0x7F, 0x00});                 // LD (007Fh),A: r2
  const uint16_t loop = p.Here();
  p.Raw({0x3A, uint8_t(Pass), 0x00}).LdHL(0x0080);  // LD A,(Pass)
  p.Raw({0x77, 0x2C, 0x20, 0xFC});                  // fill: LD (HL),A; INC L; JR NZ,fill
  p.LdDE(Fcb).Bdos(34);
  p.Raw({0x2A, 0x7D, 0x00, 0x23, 0x7C, 0xFE, uint8_t(FileRecords >> 8)});  // LD HL,(007Dh); INC HL; LD A,H; CP 2
  p.Raw({0x20, 0x0A});                                                   // JR NZ,store
  p.LdHL(0).Raw({0x3A, uint8_t(Pass), 0x00, 0x3C, 0x32, uint8_t(Pass), 0x00});  // next pass
  p.Raw({0x22, 0x7D, 0x00}).Jp(loop);  // store: LD (007Dh),HL
  return p;
}

// Whole records, a moment of the writer's: "" when so, else what is wrong.
std::string WhatIsWrong(const std::string& data, bool wholePass) {
  if (data.size() % 128 != 0) return "not whole records: " + std::to_string(data.size()) + " bytes";
  const size_t records = data.size() / 128;
  if (wholePass && records != FileRecords) return "short: " + std::to_string(records) + " records";
  for (size_t r = 0; r < records; ++r)
    if (data.substr(r * 128, 128) != std::string(128, data[r * 128])) return "record " + std::to_string(r) + " mixed";
  if (records == 0) return {};
  const uint8_t first = uint8_t(data[0]);
  size_t k = 0;
  while (k < records && uint8_t(data[k * 128]) == first) ++k;
  for (size_t r = k; r < records; ++r)
    if (uint8_t(data[r * 128]) != uint8_t(first - 1)) return "record " + std::to_string(r) + " of no pass before";
  return {};
}

void SetFcbName(TMachine& m, const char* eleven) {
  for (int k = 0; k < 36; ++k) m.Z80Memory[Fcb + k] = 0;
  for (int k = 0; k < 11; ++k) m.Z80Memory[Fcb + 1 + k] = uint8_t(eleven[k]);
}

class FolderFlushTest : public MachineTest {
 protected:
  FolderFlushTest() : folder("a") {
    m.BdosFiles.Folders[0].Path = folder.Path;
    m.BdosFiles.Start();
  }
  TTempFolder folder;
};

// A run stopped (the window's Stop, a breakpoint, the T-state limit): the
// file holds every record written, before the machine goes on or ends.
TEST_F(FolderFlushTest, AStoppedRunLeavesWholeFiles) {
  Load(EndlessWriter());
  SetFcbName(m, "LOG     DAT");
  m.TStateLimit = 3'000'000;
  RunZ80(m);
  EXPECT_EQ(m.StopReason, TStopReason::TStateLimit);
  EXPECT_EQ(WhatIsWrong(folder.Read("log.dat"), true), "");
}

// A program that waits for a key: its file is written before the wait.
TEST_F(FolderFlushTest, AWaitForAKeyWritesTheFiles) {
  TZ80Program p;
  p.LdDE(Fcb).Bdos(22);
  p.LdHL(0x0080).Raw({0x36, 'K', 0x2C, 0x20, 0xFB});  // LD (HL),'K'; INC L; JR NZ
  p.LdDE(Fcb).Bdos(21).LdDE(Fcb).Bdos(21);
  p.Bdos(1);  // a key
  p.WarmBoot();
  Load(p);
  SetFcbName(m, "KEY     DAT");
  std::string seen;
  bool waited = false;
  platform.OnWaitMessage = [&] {
    if (!waited) seen = folder.Read("key.dat");
    waited = true;
    StopZ80(m);
  };
  RunZ80(m);
  EXPECT_TRUE(waited);
  EXPECT_EQ(seen, std::string(256, 'K'));
}

// pz80-run ended by a signal it can catch, in the middle of the writing:
// the file holds whole records of what was written so far, and the signal
// still ends the process.
TEST(FolderFlush, ASignalToTheRunnerLeavesWholeFiles) {
  TTempFolder a("a");
  TTempFile program("writer.com"), out("out"), err("err");
  program.Write(EndlessWriter().Bytes);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    std::filesystem::remove(a.File("log.dat"));
    const pid_t child = fork();
    if (child == 0) {
      // As a shell starts a command in the foreground: the signals' own ends.
      for (int s : {SIGTERM, SIGINT, SIGHUP}) ::signal(s, SIG_DFL);
      const int in = open("/dev/null", O_RDONLY), o = open(out.Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                e = open(err.Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(o, 1);
      dup2(e, 2);
      const std::string dir = "A=" + a.Path;
      execl(PZ80_RUN_PATH, "pz80-run", "--dir", dir.c_str(), program.Path.c_str(), "LOG.DAT", nullptr);
      _exit(127);
    }
    // Long enough for many passes over the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_EQ(kill(child, signal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
        << "status " << status << ": " << ReadAll(err.Path);
    EXPECT_EQ(WhatIsWrong(a.Read("log.dat"), true), "");
  }
}

}  // namespace
