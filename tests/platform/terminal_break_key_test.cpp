// The break key (Ctrl-], 1Dh) of the terminal platform: taken out of the keys
// in single-key mode at a terminal when someone listens for it, a key like
// any other otherwise. What is typed after it is the monitor's, never the
// program's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <string>

#include "platform/terminal_platform.h"

namespace {

struct TBreakKeyCase {
  const char* What;
  bool Terminal;  // a pseudo-terminal in single-key mode, else a pipe
  bool Listened;  // OnBreakKey set
  std::string Keys;
  std::string Expected;  // what reaches the key sink
  int Breaks;            // calls of OnBreakKey
  std::string Monitor;   // what is kept for the monitor
};

TEST(TerminalBreakKeyTest, TakenOutOnlyAtATerminalInSingleKeyMode) {
  const TBreakKeyCase cases[] = {
      {"terminal, listened", true, true, "a\x1d" "b", "a", 1, "b"},
      {"terminal, nobody listens", true, false, "a\x1d" "b", "a\x1d" "b", 0, ""},
      {"pipe, listened", false, true, "a\x1d" "b", "a\x1d" "b", 0, ""},
  };
  for (const TBreakKeyCase& c : cases) {
    SCOPED_TRACE(c.What);
    int writeEnd = -1, readEnd = -1;
    if (c.Terminal) {
      if (openpty(&writeEnd, &readEnd, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminal";
    } else {
      int ends[2];
      ASSERT_EQ(pipe(ends), 0);
      readEnd = ends[0];
      writeEnd = ends[1];
    }
    {
      TTerminalPlatform platform(readEnd);
      if (c.Terminal) {
        ASSERT_TRUE(platform.UseSingleKeyInput());
      }
      std::string keys;
      int breaks = 0;
      platform.KeySink = [&](uint8_t k) { keys.push_back(static_cast<char>(k)); };
      if (c.Listened) platform.OnBreakKey = [&] { ++breaks; };
      ASSERT_EQ(write(writeEnd, c.Keys.data(), c.Keys.size()), ssize_t(c.Keys.size()));
      // Everything written is read, however the terminal hands it over.
      for (int tries = 0; tries < 100 && keys.size() + size_t(breaks) + platform.MonitorInput.size() < c.Keys.size();
           ++tries)
        platform.WaitMessageFor(10);
      EXPECT_EQ(keys, c.Expected);
      EXPECT_EQ(breaks, c.Breaks);
      EXPECT_EQ(platform.MonitorInput, c.Monitor);
    }
    close(writeEnd);
    close(readEnd);
  }
}

// A program that leaves its keys unread fills the console's queue; the look
// at the terminal still sees the break key behind them, and the keys it read
// beyond the room reach the program later, before newer ones, in order. The
// key typed after the break key is the monitor's.
TEST(TerminalBreakKeyTest, SeenBehindKeysThereIsNoRoomFor) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminal";
  {
    TTerminalPlatform platform(slave);
    ASSERT_TRUE(platform.UseSingleKeyInput());
    std::string keys;
    int capacity = 2, breaks = 0;
    platform.KeySink = [&](uint8_t k) { keys.push_back(static_cast<char>(k)); };
    platform.KeyRoom = [&] { return capacity - static_cast<int>(keys.size()); };
    platform.OnBreakKey = [&] { ++breaks; };

    ASSERT_EQ(write(master, "abcd\x1d" "e", 6), 6);
    for (int tries = 0; tries < 100 && breaks == 0; ++tries) {
      platform.LookAtInput();
      if (breaks == 0) usleep(10000);
    }
    EXPECT_EQ(breaks, 1);
    EXPECT_EQ(keys, "ab");
    // No room: nothing more, and a wait returns at once.
    platform.ProcessAllMessages();
    platform.WaitMessage();
    EXPECT_EQ(keys, "ab");

    ASSERT_EQ(write(master, "f", 1), 1);
    capacity = 10;
    for (int tries = 0; tries < 100 && keys.size() < 6; ++tries) platform.WaitMessageFor(10);
    EXPECT_EQ(keys, "abcdf");
    EXPECT_EQ(breaks, 1);
    EXPECT_EQ(platform.MonitorInput, "e");
  }
  close(master);
  close(slave);
}

}  // namespace
