// ZEXDOC, the documented-instruction exerciser, run to the end on the core:
// every one of its 67 groups must compare its CRC with a real Z80's.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/zexdoc/zexdoc_host.h"

TEST(Zexdoc, AllGroupsMatchARealZ80) {
  auto host = std::make_unique<ZexdocHost>();
  std::string error = host->load(std::string(PZ80_TESTDATA_DIR) + "/zexdoc.com");
  ASSERT_EQ(error, "");
  host->run();
  const std::string& out = host->Output;
  std::printf("%s\n", out.c_str());

  EXPECT_TRUE(host->WarmBoot) << "the program did not end with its jump to 0000h";
  int ok = 0, failed = 0;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line, '\n');) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "OK") == 0) ++ok;
    if (line.find("ERROR") != std::string::npos) {
      ++failed;
      ADD_FAILURE() << line;
    }
  }
  EXPECT_EQ(ok, 67);
  EXPECT_EQ(failed, 0);
  EXPECT_NE(out.find("Tests complete"), std::string::npos);
}
