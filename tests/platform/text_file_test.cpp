// Reading a text file the user named: a regular file up to the size limit
// is read whole; devices, FIFOs, folders and larger files are refused at
// once with the reason, never read into memory or waited on.
#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/host/machine_fixture.h"

namespace {

TEST(TextFile, ReadsRegularFilesUpToTheLimitAndRefusesEverythingElse) {
  TTempFile small("small.txt"), exact("exact.txt"), over("over.txt"), empty("empty.txt"), fifo("fifo");
  small.WriteText("line 1\r\nline 2\n");
  exact.WriteText(std::string(64, 'x'));
  over.WriteText(std::string(65, 'x'));
  empty.WriteText("");
  ASSERT_EQ(::mkfifo(fifo.Path.c_str(), 0600), 0) << std::strerror(errno);
  const std::string folder = std::filesystem::path(small.Path).parent_path().string();
  struct {
    std::string Path;
    std::string Error;  // "" when read
    std::string Text;
  } const cases[] = {
      {small.Path, "", "line 1\r\nline 2\n"},
      {exact.Path, "", std::string(64, 'x')},
      {empty.Path, "", ""},
      {over.Path, "larger than 64 bytes, the most a text file may hold", ""},
      {small.Path + ".none", "No such file or directory", ""},
      {folder, "Is a directory", ""},
      // Neither fills memory nor waits for a writer.
      {"/dev/zero", "not a regular file (a device, FIFO or socket is not read)", ""},
      {fifo.Path, "not a regular file (a device, FIFO or socket is not read)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    std::string text = "left over";
    EXPECT_EQ(ReadTextFile(c.Path, text, 64), c.Error);
    EXPECT_EQ(text, c.Text);
  }
}

TEST(TextFile, TheDefaultLimitIsSixteenMegabytes) {
  TTempFile big("big.txt");
  big.WriteText("");
  // A sparse file: no 16 MB are written.
  ASSERT_EQ(::truncate(big.Path.c_str(), MostTextFileBytes + 1), 0);
  std::string text;
  EXPECT_EQ(ReadTextFile(big.Path, text), "larger than 16 MB, the most a text file may hold");
  ASSERT_EQ(::truncate(big.Path.c_str(), MostTextFileBytes), 0);
  EXPECT_EQ(ReadTextFile(big.Path, text), "");
  EXPECT_EQ(text.size(), MostTextFileBytes);
}

}  // namespace
