#include "output/output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct TRecordingListener : TOutputListener {
  std::vector<std::string> Statuses, DebugLines, TracePieces;
  void StatusChanged(const std::string& text) override { Statuses.push_back(text); }
  void DebugLineAdded(const std::string& line) override { DebugLines.push_back(line); }
  void TraceChanged(const std::string& appended) override { TracePieces.push_back(appended); }
};

class OutputTest : public ::testing::Test {
 protected:
  OutputTest() { output.Listener = &listener; }
  void Trace(const std::string& text) {
    for (char c : text) output.TraceOut(static_cast<uint8_t>(c));
  }
  TOutputPages output;
  TRecordingListener listener;
};

TEST_F(OutputTest, StatusKeepsItsLastText) {
  EXPECT_EQ(output.Status, "Status");
  output.ShowStatus("Status: Running");
  output.ShowStatus("Status: CPU Stopped");
  EXPECT_EQ(output.Status, "Status: CPU Stopped");
  EXPECT_EQ(listener.Statuses, (std::vector<std::string>{"Status: Running", "Status: CPU Stopped"}));
}

TEST_F(OutputTest, DebugOutOnlyWhileTickedDebugOutAlwaysAlways) {
  output.DebugOut("hidden");
  output.DebugOutAlways("LIST");
  output.ShowDebugOut = true;
  output.DebugOut("shown");
  output.ShowDebugOut = false;
  output.DebugOut("hidden again");
  EXPECT_EQ(output.DebugLines, (std::vector<std::string>{"LIST", "shown"}));
  EXPECT_EQ(listener.DebugLines, output.DebugLines);
}

TEST_F(OutputTest, UnkeptDebugLinesStillReachTheListener) {
  output.KeepDebugLines = false;
  output.DebugOutAlways("to stderr");
  EXPECT_TRUE(output.DebugLines.empty());
  EXPECT_EQ(listener.DebugLines, std::vector<std::string>{"to stderr"});
}

struct TraceCase {
  const char* sent;
  const char* page;
};

class TraceTest : public OutputTest, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(TraceTest, LoneCrAndLfBecomeCrLfPairs) {
  Trace(GetParam().sent);
  EXPECT_EQ(output.TraceText, GetParam().page);
  std::string pieces;
  for (const auto& piece : listener.TracePieces) pieces += piece;
  EXPECT_EQ(pieces, output.TraceText);
}

INSTANTIATE_TEST_SUITE_P(Breaks, TraceTest,
                         ::testing::Values(TraceCase{"ABC", "ABC"}, TraceCase{"A\rB", "A\r\nB"},
                                           TraceCase{"A\nB", "A\r\nB"},
                                           // Sent one by one, CR LF shows a break and an empty line.
                                           TraceCase{"OK\r\n", "OK\r\n\r\n"},
                                           TraceCase{"\n\r", "\r\n\r\n"}, TraceCase{"\t$\x7f", "\t$\x7f"}));

TEST_F(OutputTest, FetchPCShownOnlyWhileTicked) {
  output.ShowFetchPC(0x1234);
  EXPECT_EQ(output.PCLabelText(), "Z80 addr");
  output.ShowPC = true;
  output.ShowFetchPC(0x0100);
  EXPECT_EQ(output.PCLabelText(), "0100");
  output.ShowPC = false;
  output.ShowFetchPC(0xBEEF);
  EXPECT_EQ(output.PCLabelText(), "0100");
}

// A program that prints for hours must not fill the host's memory: the
// trace keeps its newest text, up to a bound, and drops the oldest.
TEST_F(OutputTest, TraceKeepsTheNewestTextUpToItsBound) {
  output.Listener = nullptr;
  constexpr size_t Limit = size_t{1} << 20;  // a million characters
  std::string line;
  size_t longest = 0;
  for (int n = 0; n < 300000; ++n) {
    line = "line " + std::to_string(n) + "\r";  // each CR becomes a CR LF pair
    for (char c : line) output.TraceOut(static_cast<uint8_t>(c));
    longest = std::max(longest, output.TraceText.size());
  }
  EXPECT_LE(longest, Limit);
  EXPECT_GE(output.TraceText.size(), Limit / 2) << "a large part stays";
  const std::string last = "line 299999\r\n";
  EXPECT_EQ(output.TraceText.substr(output.TraceText.size() - last.size()), last);
  EXPECT_NE(output.TraceText[0], '\n') << "never half a CR LF pair";
}

// A piece of output goes to the page in one go, with every break
// normalised as if it had come character by character.
TEST_F(OutputTest, APieceOfOutputIsOneChange) {
  output.TraceOutText("one\r\ntwo\nthree");
  EXPECT_EQ(output.TraceText, "one\r\n\r\ntwo\r\nthree");
  EXPECT_EQ(listener.TracePieces, std::vector<std::string>{output.TraceText});
}

}  // namespace
