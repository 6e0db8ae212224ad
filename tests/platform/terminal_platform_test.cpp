#include "platform/terminal_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

struct TInputEnded {};

// A pseudo-terminal pair, closed when the test ends. Master is -1 when the
// system has none to give; Slave is -1 when its far end could not be opened.
struct TPseudoTerminal {
  int Master = posix_openpt(O_RDWR | O_NOCTTY);
  int Slave = -1;
  TPseudoTerminal() {
    if (Master >= 0 && grantpt(Master) == 0 && unlockpt(Master) == 0)
      Slave = open(ptsname(Master), O_RDWR | O_NOCTTY);
  }
  ~TPseudoTerminal() {
    if (Slave >= 0) close(Slave);
    if (Master >= 0) close(Master);
  }
  TPseudoTerminal(const TPseudoTerminal&) = delete;
  TPseudoTerminal& operator=(const TPseudoTerminal&) = delete;
};


// The platform reads keys from a pipe the test writes into.
class TerminalPlatformTest : public ::testing::Test {
 protected:
  TerminalPlatformTest() {
    EXPECT_EQ(pipe(input), 0);
    EXPECT_EQ(pipe(messages), 0);
    platform = std::make_unique<TTerminalPlatform>(input[0], messages[1]);
    platform->KeySink = [this](uint8_t c) { keys.push_back(static_cast<char>(c)); };
  }
  ~TerminalPlatformTest() override {
    platform.reset();
    for (int fd : {input[0], input[1], messages[0], messages[1]})
      if (fd >= 0) close(fd);
  }
  void Type(const std::string& text) {
    ASSERT_EQ(write(input[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void EndInput() {
    close(input[1]);
    input[1] = -1;
  }
  // What has been written to the message stream so far.
  std::string MessageText() {
    close(messages[1]);
    messages[1] = -1;
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(messages[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
    return text;
  }

  int input[2] = {-1, -1};
  int messages[2] = {-1, -1};
  std::unique_ptr<TTerminalPlatform> platform;
  std::string keys;
};

TEST_F(TerminalPlatformTest, ProcessMessagesLeavesTheInputAlone) {
  Type("ab");
  platform->ProcessMessages();
  EXPECT_EQ(keys, "");
  platform->ProcessAllMessages();
  EXPECT_EQ(keys, "ab");
}

TEST_F(TerminalPlatformTest, ProcessAllMessagesNeverBlocks) {
  platform->ProcessAllMessages();  // nothing typed: returns at once
  EXPECT_EQ(keys, "");
  EXPECT_FALSE(platform->InputEnded);
  Type("x\r\x03\xff");
  platform->ProcessAllMessages();
  EXPECT_EQ(keys, "x\r\x03\xff");
  platform->ProcessAllMessages();
  EXPECT_EQ(keys, "x\r\x03\xff");
}

TEST_F(TerminalPlatformTest, InputBeyondTheRoomWaitsInThePipe) {
  std::string typed;
  for (int i = 0; i < 300; ++i) typed.push_back(static_cast<char>('!' + i % 90));
  Type(typed);
  std::string taken;
  platform->KeyRoom = [&] { return 128 - static_cast<int>(keys.size()); };
  platform->ProcessAllMessages();
  EXPECT_EQ(keys.size(), 128u);
  platform->ProcessAllMessages();  // full: nothing more is read
  EXPECT_EQ(keys.size(), 128u);
  while (taken.size() < typed.size()) {
    taken += keys.substr(0, 50);  // the program takes some keys
    keys.erase(0, std::min<size_t>(50, keys.size()));
    platform->ProcessAllMessages();
  }
  EXPECT_EQ(taken, typed);
}

TEST_F(TerminalPlatformTest, WaitMessageReturnsWithWhatWasTyped) {
  Type("k");
  platform->WaitMessage();
  EXPECT_EQ(keys, "k");
}

TEST_F(TerminalPlatformTest, WaitMessageBlocksUntilAKeyArrives) {
  std::thread typist([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Type("z");
  });
  platform->WaitMessage();
  typist.join();
  EXPECT_EQ(keys, "z");
}

TEST_F(TerminalPlatformTest, ATimedWaitEndsWithAKeyOrTheTimeAndNeverEndsTheProcess) {
  // Nothing typed: the time passes, nothing arrives.
  platform->WaitMessageFor(5);
  EXPECT_EQ(keys, "");
  // A key typed during a long wait ends it with the key.
  std::thread typist([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Type("w");
  });
  platform->WaitMessageFor(60000);
  typist.join();
  EXPECT_EQ(keys, "w");
  // No room for keys: the input is left where it is.
  Type("x");
  platform->KeyRoom = [] { return 0; };
  platform->WaitMessageFor(5);
  EXPECT_EQ(keys, "w");
  platform->KeyRoom = nullptr;
  // The end of the input is noted, not reported: a program that polls for a
  // key is no program waiting for one. Later waits return at once.
  EndInput();
  int ends = 0;
  platform->OnInputEnd = [&] { ++ends; };
  platform->WaitMessageFor(5);
  platform->WaitMessageFor(5);
  EXPECT_EQ(keys, "wx");
  EXPECT_TRUE(platform->InputEnded);
  EXPECT_EQ(ends, 0);
}

TEST_F(TerminalPlatformTest, EndOfInputIsSeenWithoutBlockingAndReportedWhenAKeyIsNeeded) {
  Type("q");
  EndInput();
  platform->ProcessAllMessages();
  platform->ProcessAllMessages();
  EXPECT_EQ(keys, "q");
  EXPECT_TRUE(platform->InputEnded);

  int calls = 0;
  platform->OnInputEnd = [&] {
    ++calls;
    throw TInputEnded{};
  };
  EXPECT_THROW(platform->WaitMessage(), TInputEnded);
  EXPECT_EQ(calls, 1);
}

TEST_F(TerminalPlatformTest, EndOfInputDuringAWaitEndsTheProcessWith4) {
  EndInput();
  // OnInputEnd returns: the wait must not come back to spin.
  EXPECT_EXIT(
      {
        int calls = 0;
        platform->OnInputEnd = [&] { ++calls; };
        platform->WaitMessage();
        std::exit(calls == 1 ? 90 : 91);  // not reached
      },
      ::testing::ExitedWithCode(4), "");
  EXPECT_EXIT(platform->WaitMessage(), ::testing::ExitedWithCode(4), "");
}

TEST_F(TerminalPlatformTest, ShowMessageWritesOneLine) {
  platform->ShowMessage("Warm boot");
  platform->ShowMessage("");
  EXPECT_EQ(MessageText(), "Warm boot\n\n");
}

TEST_F(TerminalPlatformTest, TerminateProcessFlushesStdoutAndExits) {
  const std::string file = testing::TempDir() + "pz80_terminate_stdout_" + std::to_string(getpid()) + ".txt";
  EXPECT_EXIT(
      {
        if (!std::freopen(file.c_str(), "w", stdout)) std::exit(99);
        std::printf("partial line");
        std::cout << " and more";
        platform->TerminateProcess(3);
      },
      ::testing::ExitedWithCode(3), "");
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "partial line and more");
  std::remove(file.c_str());
}

TEST_F(TerminalPlatformTest, QuietOperationsDoNothing) {
  platform->Beep();
  platform->Sleep(150);
  platform->SetClipboardText("text");
  EXPECT_FALSE(platform->QuitRequested());
  EXPECT_EQ(MessageText(), "");
  EXPECT_EQ(keys, "");
}

TEST(TerminalPlatform, ExecutableDirIsTheFolderOfThisProgram) {
  TTerminalPlatform platform;
  const std::string dir = platform.ExecutableDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_NE(dir.back(), '/');
  EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/" + program_invocation_short_name)) << dir;
}

TEST(TerminalPlatform, SingleKeyInputOnlyOnATerminalAndRestored) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  {
    TTerminalPlatform onPipe(pipeFds[0]);
    EXPECT_FALSE(onPipe.UseSingleKeyInput());
  }
  close(pipeFds[0]);
  close(pipeFds[1]);

  const TPseudoTerminal terminal;
  if (terminal.Master < 0) GTEST_SKIP() << "no pseudo-terminal available";
  ASSERT_GE(terminal.Slave, 0);
  const int slave = terminal.Slave;
  const int master = terminal.Master;
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);
  {
    TTerminalPlatform onTerminal(slave);
    ASSERT_TRUE(onTerminal.UseSingleKeyInput());
    termios during{};
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    EXPECT_FALSE(during.c_lflag & ICANON);
    EXPECT_FALSE(during.c_lflag & ECHO);
    EXPECT_FALSE(during.c_iflag & ICRNL);
    // Ctrl-C, Ctrl-Z and Ctrl-\ are characters: the program gets the first
    // two, and Ctrl-\ ends the runner by itself.
    EXPECT_FALSE(during.c_lflag & ISIG);

    // A key typed on the terminal arrives at once, Enter as CR.
    std::string keys;
    onTerminal.KeySink = [&](uint8_t c) { keys.push_back(static_cast<char>(c)); };
    ASSERT_EQ(write(master, "y\r", 2), 2);
    onTerminal.WaitMessage();
    onTerminal.ProcessAllMessages();
    EXPECT_EQ(keys.substr(0, 1), "y");

    // Ctrl-C and Ctrl-Z typed at the terminal reach the program.
    keys.clear();
    ASSERT_EQ(write(master, "\x03\x1a", 2), 2);
    while (keys.size() < 2) onTerminal.WaitMessage();
    EXPECT_EQ(keys, "\x03\x1a");

    // OnQuitKey ending the run itself: the keys before it are the
    // program's, nothing after it is read, and no wait blocks any more.
    keys.clear();
    int quits = 0;
    onTerminal.OnQuitKey = [&] { return ++quits > 0; };
    ASSERT_EQ(write(master, "ab\x1c" "cd", 5), 5);
    onTerminal.WaitMessage();
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(onTerminal.QuitTyped);
    EXPECT_EQ(keys, "ab");
    onTerminal.WaitMessage();
    onTerminal.WaitMessageFor(10000);
    onTerminal.LookAtInput();
    onTerminal.ProcessAllMessages();
    EXPECT_EQ(keys, "ab");
    EXPECT_FALSE(onTerminal.InputEnded);
    onTerminal.OnQuitKey = nullptr;
    onTerminal.QuitTyped = false;

    // Ctrl-\\ ends the runner, after OnQuitKey, unless that ends the run.
    EXPECT_EXIT(
        {
          onTerminal.OnQuitKey = [] {
            std::fputs("quit key seen", stderr);
            return false;
          };
          if (write(master, "\x1c", 1) != 1) std::exit(99);
          onTerminal.WaitMessage();
          std::exit(98);
        },
        ::testing::ExitedWithCode(TTerminalPlatform::QuitKeyExitCode), "quit key seen");
  }  // restored when the platform goes
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

// A signal that ends the runner while the terminal gives single keys (Ctrl-C,
// a hang-up, a kill, or the reader of stdout gone, as in pz80-run ... | head)
// must leave the user's terminal as it found it.
TEST(TerminalPlatform, FatalSignalsPutTheTerminalBack) {
  const int signals[] = {SIGINT, SIGHUP, SIGTERM, SIGPIPE};
  for (int s : signals) {
    struct sigaction current {};
    if (sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
      GTEST_SKIP() << "signal " << s << " is ignored in this process, and the runner leaves it so";
  }
  const TPseudoTerminal terminal;
  if (terminal.Master < 0) GTEST_SKIP() << "no pseudo-terminal available";
  ASSERT_GE(terminal.Slave, 0);
  const int slave = terminal.Slave;
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ECHO);

  for (int s : signals) {
    SCOPED_TRACE(strsignal(s));
    EXPECT_EXIT(
        {
          TTerminalPlatform platform(slave);
          if (!platform.UseSingleKeyInput()) std::_Exit(90);
          termios during{};
          if (tcgetattr(slave, &during) != 0 || (during.c_lflag & ECHO)) std::_Exit(91);
          raise(s);
          std::_Exit(92);
        },
        ::testing::KilledBySignal(s), "");
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    tcsetattr(slave, TCSANOW, &before);  // for the next signal, whatever happened
  }
}

}  // namespace
