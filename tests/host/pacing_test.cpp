// Real time as a real machine keeps it (host/pacing.h): a delay loop that
// polls the console ends at its real-machine time at "max" and at a chosen
// clock, a program idles only after IdleAfter T-states of nothing but polls,
// a key ends the wait and reaches the program, and the clock is read and
// written back. Time is the fake platform's clock, which moves only by the
// waits the machine asks for: no test waits on the wall clock.
#include "host/pacing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "host/session_script.h"
#include "tests/host/folder_fixture.h"
#include "tests/host/machine_fixture.h"

namespace {

// ---- the delay loop --------------------------------------------------------------

constexpr uint16_t StepsAt = 0x0103;
constexpr uint16_t KeyAt = 0x0105;
constexpr int64_t Ms = 1'000'000;

class PacingTest : public MachineTest {
 protected:
  // The window's turns as the desktop program takes them (a look at the
  // clock every 2048 fetches that reach the hook), not at every fetch.
  PacingTest() { platform.MessageStride = platform.MessageCountdown = 2048; }

  // POLLDLY.COM with its number of steps (905 T-states each).
  void LoadDelay(uint16_t steps) {
    std::ifstream in(PZ80_POLLDLY_COM, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 16u) << PZ80_POLLDLY_COM;
    TZ80Program p;
    for (uint8_t b : bytes) p.Raw({b});
    Load(p);
    m.Z80Memory[StepsAt] = static_cast<uint8_t>(steps);
    m.Z80Memory[StepsAt + 1] = static_cast<uint8_t>(steps >> 8);
  }
  // Real time a run of tstates takes on a Z80 at hz.
  static int64_t RealNs(uint64_t tstates, uint32_t hz) { return static_cast<int64_t>(double(tstates) * 1e9 / hz); }
  std::string Screen() const { return TSessionScript::ScreenText(m.CRT); }
};

// The loop ends when it would on the real machine: not later (no poll waits
// longer than emulated time is ahead), and not sooner than a slice before
// (the machine sleeps once it is a slice ahead). No poll is idle.
TEST_F(PacingTest, APollingDelayLoopEndsAtItsRealMachineTime) {
  const struct {
    const char* Name;
    uint32_t ClockHz;
    uint32_t KeepsHz;  // the clock the loop's time is kept at
  } cases[] = {
      {"max keeps 4 MHz while it polls", 0, 4'000'000},
      {"--clock 2", 2'000'000, 2'000'000},
      {"--clock 8", 8'000'000, 8'000'000},
      {"--clock 2.5", 2'500'000, 2'500'000},
  };
  for (const auto& c : cases)
  for (const bool window : {true, false}) {
    SCOPED_TRACE(std::string(c.Name) + (window ? ", window" : ", runner"));
    // The window keeps its clock at its turns, the runner at the slices' ends.
    m.WindowAttached = window;
    platform.NowNs = 0;
    platform.TimedWaits.clear();
    platform.PaceWaits.clear();
    m.TStates = 0;
    m.Pacing.ClockHz = c.ClockHz;
    bool idled = false;
    platform.OnProcessMessages = [&] { idled = idled || m.Pacing.Idle(); };
    LoadDelay(2210);  // 2,000,050 T-states of loop: 0.5 s at 4 MHz
    RunToEnd();
    EXPECT_EQ(m.StopReason, TStopReason::WarmBoot);
    EXPECT_NE(Screen().find("done"), std::string::npos) << Screen();
    const int64_t real = RealNs(m.TStates, c.KeepsHz);
    EXPECT_LE(platform.NowNs, real);
    EXPECT_GE(platform.NowNs, real - TPacing::SliceNs - 2 * Ms);
    EXPECT_FALSE(idled);
    // Sleeps in slices: 100 to 200 a second, not one a poll.
    const size_t sleeps = platform.TimedWaits.size() + platform.PaceWaits.size();
    EXPECT_GE(sleeps, size_t(real / TPacing::SliceNs / 2));
    EXPECT_LE(sleeps, size_t(real / TPacing::LeastSleepNs + 1));
  }
}

// The machine's own BDOS on a folder drive serves the console status (11)
// and direct input (6 with FFh): a delay loop polling either keeps 4 MHz
// time as through the BIOS, and a key typed during it reaches the program.
TEST_F(PacingTest, PollsOfTheWholeBdosKeepTheSameTime) {
  TTempFolder folder("a");
  m.BdosFiles.Folders[0].Path = folder.Path;
  m.BdosFiles.Start();
  m.WindowAttached = false;
  for (const bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "BDOS 6, FFh" : "BDOS 11");
    TZ80Program p;
    p.LdDE(2000);
    const uint16_t step = p.Here();
    p.Raw({0x06, 60, 0x10, 0xFE, 0xD5});  // LD B,60; DJNZ $; PUSH DE
    if (direct) p.LdE(0xFF).Bdos(6);
    else p.Bdos(11);
    p.Raw({0xD1, 0xB7, 0x20, 0x09});            // POP DE; OR A; JR NZ,key
    p.Raw({0x1B, 0x7A, 0xB3}).Word(0xC2, step);  // DEC DE; LD A,D; OR E; JP NZ,step
    p.WarmBoot();
    p.Raw({0x32, 0x00, 0x30});  // key: LD (3000h),A
    p.WarmBoot();
    for (const bool typed : {false, true}) {
      platform.NowNs = 0;
      m.TStates = 0;
      m.Z80Memory[0x3000] = 0;
      Load(p);
      platform.OnProcessMessages = [&] {
        if (typed && platform.NowNs >= 200 * Ms && m.CRT.KeyCount == 0 && m.Z80Memory[0x3000] == 0) Type("q");
      };
      RunToEnd();
      if (typed) {
        // BDOS 11 answers FFh and leaves the key; BDOS 6 takes it.
        EXPECT_EQ(m.Z80Memory[0x3000], direct ? 'q' : 0xFF);
        EXPECT_LT(platform.NowNs, 200 * Ms + TPacing::SliceNs + 2 * Ms);
        m.CRT.KeyCount = 0;
      } else {
        const int64_t real = RealNs(m.TStates, TPacing::NominalHz);
        EXPECT_LE(platform.NowNs, real);
        EXPECT_GE(platform.NowNs, real - TPacing::SliceNs - 2 * Ms);
      }
    }
  }
}

// After IdleAfter T-states of nothing but polls the program is idle: only
// then does a poll wait for a key (10 s of the clock at 4 MHz), and a key
// typed then ends the wait at once and reaches the program.
TEST_F(PacingTest, AProgramIdlesOnlyAfterTheThresholdAndAKeyEndsIt) {
  // The runner's way, the quicker for the 40 M T-states.
  m.WindowAttached = false;
  m.TStateLimit = 0;
  m.CountInstructions = true;
  LoadDelay(60000);  // 54 M T-states: longer than the threshold
  int64_t idleAt = -1;
  int64_t idleTStates = 0;
  size_t firstIdleWait = 0;
  size_t waits = 0;
  platform.OnProcessMessages = [&] {
    // Only in the waits (messages run at every poll too).
    if (platform.TimedWaits.size() == waits) return;
    waits = platform.TimedWaits.size();
    if (!m.Pacing.Idle()) return;
    // Seen first in the first idle wait, which has moved the clock on.
    if (idleAt < 0) {
      idleAt = platform.NowNs - TMachine::IdleWaitMs * Ms;
      firstIdleWait = platform.TimedWaits.size() - 1;
      m.CountToNow();
      idleTStates = static_cast<int64_t>(m.TStates);
    }
    // Five polls wait a little each; then a key comes.
    if (platform.TimedWaits.size() == firstIdleWait + 5 && m.CRT.KeyCount == 0) Type("k");
  };
  RunToEnd();
  EXPECT_EQ(m.StopReason, TStopReason::WarmBoot);
  ASSERT_GE(idleAt, 0) << "never idle";
  // The program started polling within a few hundred T-states of its start.
  EXPECT_GE(idleTStates, TPacing::IdleAfter);
  EXPECT_LE(idleTStates, TPacing::IdleAfter + 2000);
  EXPECT_GE(idleAt, RealNs(TPacing::IdleAfter, TPacing::NominalHz) - TPacing::SliceNs - 2 * Ms);
  EXPECT_LE(idleAt, RealNs(idleTStates, TPacing::NominalHz));
  // Each idle poll waited IdleWaitMs, and the key ended idling at the poll
  // whose wait it came in: the program read it.
  ASSERT_EQ(platform.TimedWaits.size(), firstIdleWait + 5);
  for (size_t i = firstIdleWait; i < platform.TimedWaits.size(); ++i)
    EXPECT_EQ(platform.TimedWaits[i], TMachine::IdleWaitMs);
  EXPECT_EQ(m.Z80Memory[KeyAt], 'k');
  EXPECT_NE(Screen().find("key"), std::string::npos) << Screen();
  EXPECT_FALSE(m.Pacing.Idle());
}

// A key typed during the wait (not idle yet) is not lost: the poll after the
// sleep it ended answers it, and the program reads it.
TEST_F(PacingTest, AKeyTypedDuringTheWaitEndsItAndReachesTheProgram) {
  LoadDelay(22100);  // 5 s at 4 MHz
  platform.OnProcessMessages = [&] {
    if (platform.NowNs >= 500 * Ms && m.CRT.KeyCount == 0 && m.Z80Memory[KeyAt] == 0) Type("x");
  };
  RunToEnd();
  EXPECT_EQ(m.Z80Memory[KeyAt], 'x');
  EXPECT_NE(Screen().find("key"), std::string::npos) << Screen();
  EXPECT_LT(platform.NowNs, 500 * Ms + TPacing::SliceNs + 2 * Ms);
}

// The window closed while the program polls ends the process at once, as in
// any wait for a key, though the polls look for keys only in their waits.
TEST_F(PacingTest, AWindowClosedWhileTheProgramPollsEndsTheProcess) {
  LoadDelay(22100);
  platform.OnProcessMessages = [&] {
    if (platform.NowNs >= 300 * Ms) platform.Quit = true;
  };
  try {
    RunZ80(m);
    FAIL() << "ran to its end";
  } catch (const TFakeTerminated& end) {
    EXPECT_EQ(end.ExitCode, 0);
  }
  EXPECT_LT(platform.NowNs, 300 * Ms + TPacing::SliceNs + 2 * Ms);
}

// What is no wait for a key is not slowed at "max": polls between which the
// program prints (it is busy), polls far apart (it computes), and no polls.
// At a chosen clock the same programs keep the clock.
TEST_F(PacingTest, OnlyWaitingKeepsRealTimeAtMaxAndEverythingDoesAtAClock) {
  auto loop = [](uint16_t n, std::initializer_list<uint8_t> between, bool poll) {
    TZ80Program p;
    p.LdDE(n);
    const uint16_t top = p.Here();
    if (poll) p.Bios(1);
    p.Raw(between);
    p.Raw({0x1B, 0x7A, 0xB3}).Word(0xC2, top);  // DEC DE; LD A,D; OR E; JP NZ,top
    p.WarmBoot();
    return p;
  };
  // 2 x 256 DJNZ: 6,663 T-states, more than PollGap.
  const std::initializer_list<uint8_t> longWork = {0x06, 0x00, 0x10, 0xFE, 0x10, 0xFE};
  const struct {
    const char* Name;
    TZ80Program Program;
  } cases[] = {
      {"output between the polls", loop(3000, {0x0E, '.', 0x21, 0x0C, 0xFF, 0xCD, 0x0C, 0xFF}, true)},
      {"polls far apart", loop(600, longWork, true)},
      {"no polls", loop(600, longWork, false)},
  };
  for (const auto& c : cases) {
    for (const uint32_t hz : {0u, 4'000'000u}) {
      SCOPED_TRACE(std::string(c.Name) + (hz == 0 ? " at max" : " at 4 MHz"));
      platform.NowNs = 0;
      platform.TimedWaits.clear();
      platform.PaceWaits.clear();
      m.TStates = 0;
      m.Pacing.ClockHz = hz;
      Load(c.Program);
      RunToEnd();
      EXPECT_EQ(m.StopReason, TStopReason::WarmBoot);
      EXPECT_TRUE(platform.TimedWaits.empty());
      if (hz == 0) {
        EXPECT_EQ(platform.NowNs, 0);
      } else {
        const int64_t real = RealNs(m.TStates, hz);
        EXPECT_LE(platform.NowNs, real);
        EXPECT_GE(platform.NowNs, real - TPacing::SliceNs - 2 * Ms);
      }
    }
  }
}

// A session script keeps emulated time: no sleep and no idle wait, whatever
// the clock; its keys come where the program polls in a loop.
TEST_F(PacingTest, AScriptKeepsEmulatedTime) {
  for (const uint32_t hz : {0u, 2'000'000u}) {
    SCOPED_TRACE(hz);
    platform.NowNs = 0;
    m.Pacing.ClockHz = hz;
    m.TStateLimit = 0;
    LoadDelay(60000);
    std::vector<TScriptStep> steps;
    ASSERT_EQ(ParseSessionScript("expect waiting\nsend q\nexpect key\n", steps), "");
    TSessionScript script(m, std::move(steps));
    EXPECT_EQ(script.Run(), TSessionScript::TOutcome::Done) << script.Failure;
    EXPECT_EQ(m.Z80Memory[KeyAt], 'q');
    EXPECT_EQ(platform.NowNs, 0);
    EXPECT_TRUE(platform.TimedWaits.empty());
    EXPECT_TRUE(platform.PaceWaits.empty());
    EXPECT_TRUE(m.Pacing.RealTime);  // given back
  }
}

// At a chosen clock a slice is 10 ms of it, so that the machine sleeps often
// and a little; at "max" the slices are what they were.
TEST_F(PacingTest, SlicesAreTenMillisecondsOfTheClock) {
  m.TStateLimit = 0;
  m.WindowAttached = false;
  const uint32_t atMax = m.NextSliceLength();
  m.Pacing.ClockHz = 4'000'000;
  EXPECT_EQ(m.NextSliceLength(), 40'000u);
  m.Pacing.ClockHz = 100'000;
  EXPECT_EQ(m.NextSliceLength(), 1'000u);
  m.Pacing.RealTime = false;
  EXPECT_EQ(m.NextSliceLength(), atMax);
}

// ---- the pacing's own rules -------------------------------------------------------

// Time lost to a pause, a key wait or a slow host is given up, not raced
// after; a lead is slept off.
TEST(Pacing, LeadAndWhatIsGivenUp) {
  TPacing p;
  p.ClockHz = 2'000'000;
  p.Anchor(1000 * Ms);
  p.TStates = 20'000;  // 10 ms at 2 MHz
  EXPECT_EQ(p.Lead(1000 * Ms), 10 * Ms);
  EXPECT_EQ(p.Lead(1004 * Ms), 6 * Ms);
  EXPECT_EQ(p.Lead(1060 * Ms), -50 * Ms);  // behind, within what is caught up
  EXPECT_EQ(p.Lead(1061 * Ms), 0);         // beyond: lined up with now
  EXPECT_EQ(p.AnchorNs, 1061 * Ms);
  p.TStates += 2000;
  EXPECT_EQ(p.Lead(1061 * Ms), 1 * Ms);
}

TEST(Pacing, CountingTheProcessorsClock) {
  TPacing p;
  p.Resync(0xFFFFFF00u);
  p.Count(0x00000100u);  // across the wrap
  EXPECT_EQ(p.TStates, 0x200);
  p.Count(0x000000F0u);  // set back (a step back): nothing taken back
  EXPECT_EQ(p.TStates, 0x200);
  p.Count(0x00000100u);
  EXPECT_EQ(p.TStates, 0x210);
}

TEST(Pacing, RunsOfPolls) {
  TPacing p;
  p.TStates = 1000;
  EXPECT_EQ(p.EmptyPoll(0), TPacing::TPoll::Go);
  EXPECT_TRUE(p.Polling);
  // 10 ms of polls at 4 MHz, all within PollGap of each other.
  for (int i = 0; i < 100; ++i) {
    p.TStates += 400;
    p.EmptyPoll(0);
  }
  EXPECT_EQ(p.LeadNs, 10 * Ms);
  p.TStates += 400;
  EXPECT_EQ(p.EmptyPoll(0), TPacing::TPoll::Pace);
  EXPECT_EQ(p.EmptyPoll(10 * Ms), TPacing::TPoll::Go);
  // A long stretch of work: the next poll starts a new run, lined up with now.
  p.TStates += TPacing::PollGap + 1;
  EXPECT_EQ(p.EmptyPoll(20 * Ms), TPacing::TPoll::Go);
  EXPECT_EQ(p.PollRunStart, p.TStates);
  EXPECT_EQ(p.AnchorNs, 20 * Ms);
  // Polls for IdleAfter T-states: idle, until anything else happens.
  for (int64_t t = 0; t <= TPacing::IdleAfter; t += 4000) {
    p.TStates += 4000;
    p.EmptyPoll(p.AnchorNs + int64_t(double(p.TStates - p.AnchorTStates) * 250));
  }
  EXPECT_TRUE(p.Idle());
  p.TStates += 100;
  EXPECT_EQ(p.EmptyPoll(0), TPacing::TPoll::Idle);
  p.OtherService();
  EXPECT_FALSE(p.Idle());
  p.TStates += 100;
  EXPECT_EQ(p.EmptyPoll(0), TPacing::TPoll::Go);
  // Emulated time only: no waits at all.
  p.RealTime = false;
  p.TStates += TPacing::IdleAfter;
  EXPECT_EQ(p.EmptyPoll(0), TPacing::TPoll::Go);
}

TEST(Pacing, EffectiveSpeed) {
  TPacing p;
  p.StartMeasure(0);
  p.TStates = 4'000'000;
  EXPECT_DOUBLE_EQ(p.MeasureHz(1000 * Ms), 4e6);
  p.TStates += 1'000'000;
  EXPECT_DOUBLE_EQ(p.MeasureHz(1500 * Ms), 2e6);
  EXPECT_EQ(p.MeasureHz(1500 * Ms), -1);  // no time: no figure
  EXPECT_EQ(SpeedText(3'987'654), "3.99 MHz");
  EXPECT_EQ(SpeedText(812'400'000), "812 MHz");
  EXPECT_EQ(SpeedText(12'345), "0.01 MHz");
}

TEST(Pacing, ClockText) {
  const struct {
    const char* Text;
    bool Good;
    uint32_t Hz;
  } cases[] = {
      {"max", true, 0},         {"4", true, 4'000'000},     {"2.5", true, 2'500'000},
      {"3.579", true, 3'579'000}, {"0.1", true, 100'000},   {"1000", true, 1'000'000'000},
      {"08", true, 8'000'000},  {"1000.001", false, 0},     {"0.099", false, 0},
      {"0", false, 0},          {"3.5795", false, 0},       {"", false, 0},
      {"4.", false, 0},         {".5", false, 0},           {"4 ", false, 0},
      {"-4", false, 0},         {"MAX", false, 0},          {"4MHz", false, 0},
      {"99999", false, 0},      {"4e6", false, 0},          {"1.2.3", false, 0},
  };
  for (const auto& c : cases) {
    uint32_t hz = 12345;
    EXPECT_EQ(ParseClock(c.Text, hz), c.Good) << c.Text;
    if (!c.Good) {
      EXPECT_EQ(hz, 12345u) << c.Text << ": changed on failure";
      continue;
    }
    EXPECT_EQ(hz, c.Hz) << c.Text;
    // Written back, it reads the same.
    uint32_t again = 1;
    EXPECT_TRUE(ParseClock(ClockArgumentText(hz), again)) << ClockArgumentText(hz);
    EXPECT_EQ(again, hz);
  }
  EXPECT_EQ(ClockArgumentText(2'500'000), "2.5");
  EXPECT_EQ(ClockArgumentText(3'050'000), "3.05");
  EXPECT_EQ(ClockArgumentText(4'000'000), "4");
}

}  // namespace
