// Text files of the p-System to and from plain text: blank compression,
// line ends, pages that no line runs across, and what is refused.
#include "disc/psystem_text.h"

#include <gtest/gtest.h>

#include "disc/psystem_volume.h"

namespace {

using namespace psys;

std::vector<uint8_t> WithHeader(const std::string& page) {
  std::vector<uint8_t> file(2 * PageBytes, 0);
  for (size_t i = 0; i < page.size() && i < PageBytes; ++i) file[PageBytes + i] = uint8_t(page[i]);
  return file;
}

TEST(TextTest, PlainTextToPages) {
  struct TCase {
    const char* What;
    std::string Plain;
    std::string Page;  // the first page after the header
  };
  const TCase cases[] = {
      {"indent", "A\n  B\n", "\x10 A\r\x10\"B\r"},
      {"empty lines", "A\n\n\nB\n", "\x10 A\r\r\r\x10 B\r"},
      {"CR LF and CR", "A\r\nB\rC", "\x10 A\r\x10 B\r\x10 C\r"},
      {"tabs", "\tA\tB\n", "\x10(A       B\r"},
      {"blank line", "   \n", "\x10#\r"},
      {"long indent", std::string(230, ' ') + "X", "\x10\xFF" + std::string(7, ' ') + "X\r"},
  };
  for (const TCase& c : cases) {
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(TextFileFromPlainText(c.Plain, file, error)) << c.What << ": " << error;
    EXPECT_EQ(file, WithHeader(c.Page)) << c.What;
  }
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(TextFileFromPlainText("", file, error));
  EXPECT_EQ(file, std::vector<uint8_t>(PageBytes, 0)) << "the header page alone";
}

TEST(TextTest, PagesToPlainText) {
  EXPECT_EQ(PlainTextFromFile(WithHeader("\x10 A\r\x10\"B\r\r\x10\x7F" "C\r")),
            "A\n  B\n\n" + std::string(0x7F - 32, ' ') + "C\n");
  // The header page is never text, whatever it holds.
  std::vector<uint8_t> file = WithHeader("X\r");
  file[5] = 'Q';
  EXPECT_EQ(PlainTextFromFile(file), "X\n");
  EXPECT_EQ(PlainTextFromFile({}), "");
  // A DLE at the very end has no count.
  std::vector<uint8_t> cut(PageBytes, 0);
  cut.push_back('A');
  cut.push_back(DLE);
  EXPECT_EQ(PlainTextFromFile(cut), "A");
}

// Lines of 100 bytes: ten fit on a page (1,000 bytes of the 1,023 a page
// lets lines use), the eleventh starts the next one.
TEST(TextTest, NoLineRunsAcrossAPage) {
  std::string plain;
  for (int i = 0; i < 25; ++i) {
    std::string line = "LINE " + std::to_string(i) + " ";
    line.resize(97, char('A' + i % 26));  // + DLE, count and CR: 100 bytes
    plain += line + "\n";
  }
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(TextFileFromPlainText(plain, file, error)) << error;
  ASSERT_EQ(file.size(), 4 * PageBytes);
  for (size_t page = 1; page < 4; ++page) {
    const auto begin = file.begin() + std::ptrdiff_t(page * PageBytes);
    const size_t lines = page < 3 ? 10 : 5;
    EXPECT_EQ(size_t(std::count(begin, begin + std::ptrdiff_t(PageBytes), '\r')), lines) << page;
    EXPECT_EQ(*(begin + std::ptrdiff_t(lines * 100 - 1)), '\r') << page;
    EXPECT_TRUE(std::all_of(begin + std::ptrdiff_t(lines * 100), begin + std::ptrdiff_t(PageBytes),
                            [](uint8_t b) { return b == 0; }))
        << page;
    EXPECT_EQ(*begin, DLE) << "page " << page << " starts with a line";
  }
  EXPECT_EQ(PlainTextFromFile(file), plain);
}

TEST(TextTest, RefusedText) {
  struct TCase {
    const char* What;
    std::string Plain;
    const char* Says;
  };
  const TCase cases[] = {
      {"NUL", std::string("A\nB\0C\n", 6), "line 2 holds the byte 00h"},
      {"DLE", "A\x10", "line 1 holds the byte 10h"},
      {"UTF-8", "caf\xC3\xA9\n", "byte C3h"},
      {"form feed", "A\n\fB\n", "byte 0Ch"},
      {"long line", "A\n" + std::string(1021, 'X') + "\n", "line 2 is longer than a page"},
  };
  for (const TCase& c : cases) {
    std::vector<uint8_t> file;
    std::string error;
    EXPECT_FALSE(TextFileFromPlainText(c.Plain, file, error)) << c.What;
    EXPECT_NE(error.find(c.Says), std::string::npos) << c.What << ": " << error;
  }
  // The longest line a page holds: DLE, count, 1,020 characters, CR.
  std::vector<uint8_t> file;
  std::string error;
  EXPECT_TRUE(TextFileFromPlainText(std::string(1020, 'X'), file, error)) << error;
}

}  // namespace
