// A machine on the recording fake platform, and a small Z80 program builder,
// for driving the CP/M services the way a program does: through CALLs that
// the fetch trap catches.
#pragma once

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "host/loader.h"
#include "host/machine.h"
#include "host/run_control.h"
#include "platform/fake_platform.h"

// Builds Z80 code at an origin. Only the handful of instructions the tests
// need; everything else goes in as raw bytes.
class TZ80Program {
 public:
  explicit TZ80Program(uint16_t origin = 0x0100) : Origin(origin) {}

  uint16_t Origin;
  std::vector<uint8_t> Bytes;

  uint16_t Here() const { return static_cast<uint16_t>(Origin + Bytes.size()); }
  TZ80Program& Raw(std::initializer_list<uint8_t> bytes) {
    Bytes.insert(Bytes.end(), bytes);
    return *this;
  }
  TZ80Program& Word(uint8_t op, uint16_t nn) { return Raw({op, uint8_t(nn), uint8_t(nn >> 8)}); }
  TZ80Program& LdA(uint8_t n) { return Raw({0x3E, n}); }
  TZ80Program& LdC(uint8_t n) { return Raw({0x0E, n}); }
  TZ80Program& LdE(uint8_t n) { return Raw({0x1E, n}); }
  TZ80Program& LdBC(uint16_t nn) { return Word(0x01, nn); }
  TZ80Program& LdDE(uint16_t nn) { return Word(0x11, nn); }
  TZ80Program& LdHL(uint16_t nn) { return Word(0x21, nn); }
  TZ80Program& LdSP(uint16_t nn) { return Word(0x31, nn); }
  TZ80Program& Call(uint16_t nn) { return Word(0xCD, nn); }
  TZ80Program& Jp(uint16_t nn) { return Word(0xC3, nn); }
  TZ80Program& Nop() { return Raw({0x00}); }
  // A BIOS call the way CP/M programs make it: HL = FF00h + 3(k + 1), CALL HL's address.
  TZ80Program& Bios(int k) {
    const uint16_t entry = static_cast<uint16_t>(0xFF00 + 3 * (k + 1));
    return LdHL(entry).Call(entry);
  }
  TZ80Program& Bdos(uint8_t function) { return LdC(function).Call(0x0005); }
  // The usual end of a CP/M program: JP 0000h, the warm boot.
  TZ80Program& WarmBoot() { return Jp(0x0000); }
};

// The Debug page's line at the end of every run (with "Show Debug Out").
inline const std::string RunEndedLine = "Z80 emulation has stopped. Back from run_Z80()";

class MachineTest : public ::testing::Test {
 protected:
  // A program that runs away (a fault in a service it relies on) ends at the
  // T-state limit instead of hanging the test.
  static constexpr uint64_t RunawayLimit = 50'000'000;
  MachineTest() { m.TStateLimit = RunawayLimit; }

  TFakePlatform platform;
  std::unique_ptr<TMachine> machine = std::make_unique<TMachine>(platform);
  TMachine& m = *machine;

  // Page-zero jumps, the program at its origin, a reset, PC at the origin and
  // a stack below the BDOS.
  void Load(const TZ80Program& program) {
    WriteCpmVectors(m);
    for (size_t i = 0; i < program.Bytes.size(); ++i)
      m.Z80Memory[static_cast<uint16_t>(program.Origin + i)] = program.Bytes[i];
    reset_Z80(m.State);
    m.State.PC = program.Origin;
    m.State.SP = 0xF000;
  }

  // Ends the program with the warm boot and loads it; returns the address of
  // that warm boot, where a test stops the run to look at the registers.
  uint16_t LoadEndingInWarmBoot(TZ80Program& program) {
    const uint16_t end = program.Here();
    program.WarmBoot();
    Load(program);
    return end;
  }

  // Runs until the processor reaches stopAt (a breakpoint there; the pause is
  // ended with Stop) and returns the registers it had at that moment.
  TZ80State RunTo(uint16_t stopAt) {
    EXPECT_EQ(AddBreakpoint(m, stopAt), TBreakpointAdd::Added);
    bool paused = false;
    TZ80State at{};
    platform.OnWaitMessage = [&] {
      if (!paused) at = m.State;
      paused = true;
      StopZ80(m);
    };
    RunZ80(m);
    platform.OnWaitMessage = nullptr;
    RemoveBreakpoint(m, stopAt);
    EXPECT_NE(m.StopReason, TStopReason::TStateLimit) << "ran away";
    EXPECT_TRUE(paused) << "never reached " << std::hex << stopAt;
    return at;
  }

  // Runs a program that is meant to end by itself; a pause fails the test
  // unless a Script answers it.
  void RunToEnd() {
    if (!platform.OnWaitMessage) {
      platform.OnWaitMessage = [&] {
        ADD_FAILURE() << "unexpected wait at PC " << std::hex << m.State.PC;
        StopZ80(m);
      };
    }
    RunZ80(m);
    platform.OnWaitMessage = nullptr;
    EXPECT_NE(m.StopReason, TStopReason::TStateLimit) << "ran away";
  }

  // Scripted answers to the pauses: each WaitMessage runs the next action.
  void Script(std::vector<std::function<void()>> actions) {
    auto queue = std::make_shared<std::deque<std::function<void()>>>(actions.begin(), actions.end());
    platform.OnWaitMessage = [this, queue] {
      if (queue->empty()) {
        ADD_FAILURE() << "more pauses than scripted, at PC " << std::hex << m.State.PC;
        StopZ80(m);
        return;
      }
      auto action = std::move(queue->front());
      queue->pop_front();
      action();
    };
  }

  // Typed keys, as the terminal pane queues them.
  void Type(const std::string& keys) {
    for (char c : keys) m.CRT.KeyPressed(static_cast<uint8_t>(c));
  }
};

// A file in the test's temporary folder, removed at the end.
class TTempFile {
 public:
  explicit TTempFile(const std::string& name) {
    static int serial = 0;
    Path = ::testing::TempDir() + "pz80_host_" + std::to_string(getpid()) + "_" + std::to_string(++serial) + "_" + name;
  }
  ~TTempFile() { std::remove(Path.c_str()); }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  void Write(const std::vector<uint8_t>& bytes) const {
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void WriteText(const std::string& text) const { Write(std::vector<uint8_t>(text.begin(), text.end())); }
  std::vector<uint8_t> Read() const {
    std::ifstream in(Path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::string Path;
};

// Makes a file one this process may only read, for as long as it lives:
// mode 0444, and, when the process runs as root (which opens any file for
// writing whatever its mode), the file-system user of nobody, so that the
// mode binds this process as it binds a user. Writable tells whether the
// file can still be opened for writing: a test asserts that it cannot rather
// than pass without having tried the read-only case.
class TReadOnlyFile {
 public:
  static constexpr uid_t Nobody = 65534;

  explicit TReadOnlyFile(const std::string& path) : Path(path) {
    chmod(Path.c_str(), 0444);
    if (geteuid() == 0) {
      setfsuid(Nobody);
      AsNobody = static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) == Nobody;
    }
    std::FILE* file = std::fopen(Path.c_str(), "r+b");
    Writable = file != nullptr;
    if (file) std::fclose(file);
  }
  ~TReadOnlyFile() {
    if (AsNobody) setfsuid(0);
    chmod(Path.c_str(), 0644);
  }
  TReadOnlyFile(const TReadOnlyFile&) = delete;
  TReadOnlyFile& operator=(const TReadOnlyFile&) = delete;

  std::string Path;
  bool AsNobody = false;  // root, looking at files as nobody
  bool Writable = true;
};
