#include "platform/fake_platform.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(FakePlatform, RecordsWhatTheLogicAsks) {
  TFakePlatform platform;
  platform.ShowMessage("one");
  platform.ShowMessage("two");
  platform.Beep();
  platform.Sleep(150);
  platform.SetClipboardText("clip");
  EXPECT_EQ(platform.Messages, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(platform.BeepCount, 1);
  EXPECT_EQ(platform.Sleeps, std::vector<int>{150});
  EXPECT_EQ(platform.ClipboardText, "clip");
  platform.ExecutableDirectory = "/somewhere";
  EXPECT_EQ(platform.ExecutableDir(), "/somewhere");
  EXPECT_FALSE(platform.QuitRequested());
  platform.Quit = true;
  EXPECT_TRUE(platform.QuitRequested());
}

TEST(FakePlatform, MessageHooksRunOnBothKindsOfProcessing) {
  TFakePlatform platform;
  int runs = 0;
  platform.OnProcessMessages = [&] { ++runs; };
  platform.ProcessMessages();
  platform.ProcessAllMessages();
  platform.ProcessAllMessages();
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(platform.ProcessMessagesCount, 1);
  EXPECT_EQ(platform.ProcessAllMessagesCount, 2);
}

TEST(FakePlatform, AWaitThatCouldNeverEndThrowsInsteadOfHanging) {
  TFakePlatform platform;
  EXPECT_THROW(platform.WaitMessage(), std::runtime_error);

  int runs = 0;
  platform.OnWaitMessage = [&] { ++runs; };
  platform.MaxWaitMessages = 5;
  platform.WaitMessageCount = 0;
  for (int i = 0; i < 5; ++i) platform.WaitMessage();
  EXPECT_EQ(runs, 5);
  EXPECT_THROW(platform.WaitMessage(), std::runtime_error);
  EXPECT_EQ(runs, 5);
}

TEST(FakePlatform, TerminateThrowsTheExitCode) {
  TFakePlatform platform;
  try {
    platform.TerminateProcess(255);
    FAIL();
  } catch (const TFakeTerminated& t) {
    EXPECT_EQ(t.ExitCode, 255);
  }
}

}  // namespace
