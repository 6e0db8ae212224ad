#include "listing/labels.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class LabelFile : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           ("pz80_labels_" + std::to_string(getpid()) + "_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Path of a file in the test's own folder.
  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  std::string Write(const std::string& bytes, const std::string& name = "PROG.COM.LAB") {
    const std::string path = PathOf(name);
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return path;
  }
  // What a save writes for count rows with empty address and label.
  static std::string EmptyRows(int count) {
    std::string s;
    for (int r = 0; r < count; ++r) s += "\r\n\r\n";
    return s;
  }
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A list whose every row holds something, so a row the reader touches shows.
  static TLabelList Marked() {
    TLabelList list;
    for (int r = 0; r < TLabelList::LabelRows; ++r) {
      list.Rows[r] = {"K" + std::to_string(r), "KEEP" + std::to_string(r)};
    }
    return list;
  }
  static void ExpectRow(const TLabelList& list, int row, const std::string& address, const std::string& label) {
    EXPECT_EQ(list.Rows[row].Address, address) << "row " << row + 1;
    EXPECT_EQ(list.Rows[row].Label, label) << "row " << row + 1;
  }
  static void ExpectKept(const TLabelList& list, int fromRow) {
    for (int r = fromRow; r < TLabelList::LabelRows; ++r) ExpectRow(list, r, "K" + std::to_string(r), "KEEP" + std::to_string(r));
  }
  static void ExpectUnchanged(const TLabelList& list) { ExpectKept(list, 0); }

  fs::path dir_;
};

TEST_F(LabelFile, ReadsTheCountThenAddressLabelPairs) {
  TLabelList list = Marked();
  const std::string path = Write("2\r\n100\r\nSTART\r\n0103\r\nLOOP\r\n");
  EXPECT_TRUE(list.ReadLabelFile(path));
  ExpectRow(list, 0, "0100", "START");
  ExpectRow(list, 1, "0103", "LOOP");
  ExpectKept(list, 2);
}

TEST_F(LabelFile, LineEndsOfEveryKindReadAlike) {
  const char* files[] = {
      "2\r\n100\r\nSTART\r\n0103\r\nLOOP\r\n",
      "2\n100\nSTART\n0103\nLOOP\n",
      "2\r100\rSTART\r0103\rLOOP",
      "2\n100\r\nSTART\n0103\r\nLOOP",
      "  \r\n\t 2  entries follow\r\n100\r\nSTART\r\n0103\r\nLOOP\r\n",
      ("\xEF\xBB\xBF" "2\r\n100\r\nSTART\r\n0103\r\nLOOP\r\n"),
      "+2\r\n100\r\nSTART\r\n0103\r\nLOOP\r\n",
  };
  for (const char* file : files) {
    SCOPED_TRACE(file);
    TLabelList list = Marked();
    EXPECT_TRUE(list.ReadLabelFile(Write(file)));
    ExpectRow(list, 0, "0100", "START");
    ExpectRow(list, 1, "0103", "LOOP");
    ExpectKept(list, 2);
  }
}

TEST_F(LabelFile, ShortAddressesArePaddedWithZeros) {
  const struct {
    const char* Line;
    const char* Address;
  } cases[] = {{"", "0000"}, {"1", "0001"}, {"1F", "001F"}, {"100", "0100"}, {"0100", "0100"},
               {"12345", "12345"}, {"ab", "00ab"}, {" 1", "00 1"}};
  for (const auto& c : cases) {
    TLabelList list = Marked();
    EXPECT_TRUE(list.ReadLabelFile(Write("1\r\n" + std::string(c.Line) + "\r\nNAME\r\n")));
    ExpectRow(list, 0, c.Address, "NAME");
  }
}

TEST_F(LabelFile, LongLinesAreCutAt255AndTheNextLineStillFollows) {
  const std::string longLabel(5000, 'L');
  const std::string longAddress = "0100" + std::string(3000, 'A');
  TLabelList list = Marked();
  EXPECT_TRUE(list.ReadLabelFile(Write("2\r\n" + longAddress + "\r\n" + longLabel + "\r\n0200\r\nNEXT\r\n")));
  ExpectRow(list, 0, longAddress.substr(0, 255), std::string(255, 'L'));
  ExpectRow(list, 1, "0200", "NEXT");
}

// A file that ends before its count: the missing lines read as empty.
TEST_F(LabelFile, AShortFileGivesTheMissingRowsAddress0000) {
  TLabelList list = Marked();
  EXPECT_TRUE(list.ReadLabelFile(Write("4\r\n0100\r\nSTART\r\n0200")));
  ExpectRow(list, 0, "0100", "START");
  ExpectRow(list, 1, "0200", "");
  ExpectRow(list, 2, "0000", "");
  ExpectRow(list, 3, "0000", "");
  ExpectKept(list, 4);
}

TEST_F(LabelFile, EntriesBeyondRow150AreNotRead) {
  std::string file = "200\r\n";
  for (int k = 1; k <= 200; ++k) file += std::to_string(1000 + k) + "\r\nL" + std::to_string(k) + "\r\n";
  TLabelList list = Marked();
  EXPECT_TRUE(list.ReadLabelFile(Write(file)));
  for (int r = 0; r < TLabelList::LabelRows; ++r) ExpectRow(list, r, std::to_string(1001 + r), "L" + std::to_string(r + 1));
}

// Counts no save ever writes: a negative one reads nothing; one beyond the
// grid fills at most its 150 rows and no row the file has no entry for.
TEST_F(LabelFile, NegativeAndHugeCounts) {
  {
    TLabelList list = Marked();
    EXPECT_TRUE(list.ReadLabelFile(Write("-3\r\n0100\r\nSTART\r\n")));
    ExpectUnchanged(list);
  }
  {
    TLabelList list = Marked();
    EXPECT_TRUE(list.ReadLabelFile(Write("1000000\r\n0100\r\nSTART\r\n0103\r\nLOOP\r\n")));
    ExpectRow(list, 0, "0100", "START");
    ExpectRow(list, 1, "0103", "LOOP");
    ExpectKept(list, 2);
  }
  {
    TLabelList list = Marked();
    EXPECT_TRUE(list.ReadLabelFile(Write("99999999999999999999999\r\n0100\r\nSTART\r\n0103")));
    ExpectRow(list, 0, "0100", "START");
    ExpectRow(list, 1, "0103", "");
    ExpectKept(list, 2);
  }
}

TEST_F(LabelFile, AFileWithoutADecimalCountLeavesTheListAlone) {
  const std::string files[] = {
      "",
      "\r\n\r\n   \r\n",
      "START\r\n0100\r\n",
      "2x\r\n0100\r\nSTART\r\n",
      "$10\r\n0100\r\nSTART\r\n",
      "0x2\r\n0100\r\nSTART\r\n",
      "-\r\n0100\r\nSTART\r\n",
      "2.0\r\n0100\r\nSTART\r\n",
      std::string("\0" "2\r\n0100\r\nSTART\r\n", 16),
      "\xEF\xBB" "2\r\n0100\r\n",
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    TLabelList list = Marked();
    EXPECT_FALSE(list.ReadLabelFile(Write(file)));
    ExpectUnchanged(list);
  }
}

TEST_F(LabelFile, AMissingFileOrNoNameLeavesTheListAlone) {
  TLabelList list = Marked();
  EXPECT_FALSE(list.ReadLabelFile(PathOf("NONE.LAB")));
  EXPECT_FALSE(list.ReadLabelFile(""));
  EXPECT_FALSE(list.ReadLabelFile(dir_.string()));  // a folder, not a file
  ExpectUnchanged(list);
}

TEST_F(LabelFile, ADeviceOrAFifoIsRefusedWithoutWaiting) {
  const std::string fifo = PathOf("FIFO.LAB");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TLabelList list = Marked();
  EXPECT_FALSE(list.ReadLabelFile("/dev/zero"));
  EXPECT_FALSE(list.ReadLabelFile(fifo));
  ExpectUnchanged(list);
}

// Whatever the bytes, reading stays inside the grid and leaves the file as
// it was.
TEST_F(LabelFile, BinaryAndOversizedFilesAreReadSafelyAndNeverModified) {
  std::mt19937 random(4);
  std::vector<std::string> files;
  std::string noise(70000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  files.push_back(noise);
  files.push_back("3\r\n" + noise);
  files.push_back("150\r\n" + std::string(100000, '\n'));
  files.push_back("1000000\r\n" + std::string(300000, 'x'));
  std::string nulls = "2\r\n";
  nulls += std::string("01\0" "0\r\nA\0B\r\n", 11);
  files.push_back(nulls);

  for (std::size_t k = 0; k < files.size(); ++k) {
    SCOPED_TRACE(k);
    const std::string path = Write(files[k], "F" + std::to_string(k) + ".LAB");
    const auto written = fs::last_write_time(path);
    TLabelList list = Marked();
    list.ReadLabelFile(path);
    for (const TLabelRow& row : list.Rows) {
      EXPECT_LE(row.Address.size(), 255u);
      EXPECT_LE(row.Label.size(), 255u);
    }
    EXPECT_EQ(Contents(path), files[k]);
    EXPECT_EQ(fs::last_write_time(path), written);
  }
  TLabelList list = Marked();
  list.ReadLabelFile(PathOf("F4.LAB"));
  ExpectRow(list, 0, std::string("01\0" "0", 4), std::string("A\0B", 3));
  ExpectRow(list, 1, "0000", "");
}

TEST_F(LabelFile, SaveWritesAll150RowsWithCrLf) {
  TLabelList list;
  list.Rows[0] = {"0100", "START"};
  list.Rows[2] = {"", "ORPHAN"};
  list.Rows[149] = {"FFFF", "TOP"};
  const std::string path = PathOf("OUT.LAB");
  EXPECT_TRUE(list.SaveLabels(path));

  EXPECT_EQ(Contents(path),
            "150\r\n0100\r\nSTART\r\n\r\n\r\n\r\nORPHAN\r\n" + EmptyRows(146) + "FFFF\r\nTOP\r\n");
}

TEST_F(LabelFile, SaveOverwritesAnOlderFile) {
  const std::string path = Write(std::string(20000, 'z'), "OLD.LAB");
  TLabelList list;
  EXPECT_TRUE(list.SaveLabels(path));
  EXPECT_EQ(Contents(path), "150\r\n" + EmptyRows(150));
}

TEST_F(LabelFile, SaveWritesNothingWithoutAFileNameOrAWritablePlace) {
  TLabelList list;
  list.Rows[0] = {"0100", "START"};
  const auto before = std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
  EXPECT_FALSE(list.SaveLabels(""));
  EXPECT_FALSE(list.SaveLabels((dir_ / "missing" / "X.LAB").string()));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), before);
}

// A save that runs out of room (here a file size limit, as a full disc would)
// is reported and leaves the older label file whole.
TEST_F(LabelFile, AFailedSaveIsReportedAndKeepsTheOldFile) {
  const std::string old = "2\r\n0100\r\nSTART\r\n0103\r\nLOOP\r\n";
  const std::string path = Write(old, "KEEP.LAB");
  TLabelList list;
  list.Rows[0] = {"0200", "NEW"};
  EXPECT_EXIT(
      {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = 100;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::exit(9);
        std::exit(list.SaveLabels(path) ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Contents(path), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(LabelFile, SaveToADeviceThatTakesNothingIsReported) {
  TLabelList list;
  EXPECT_FALSE(list.SaveLabels("/dev/full"));
}

TEST_F(LabelFile, SaveThroughALinkReplacesTheFileItNames) {
  const std::string real = Write("1\r\n0100\r\nOLD\r\n", "REAL.LAB");
  const std::string link = PathOf("LINK.LAB");
  fs::create_symlink(real, link);
  TLabelList list;
  list.Rows[0] = {"0100", "NEW"};
  ASSERT_TRUE(list.SaveLabels(link));
  EXPECT_TRUE(fs::is_symlink(link));
  TLabelList read;
  ASSERT_TRUE(read.ReadLabelFile(real));
  ExpectRow(read, 0, "0100", "NEW");
}

// Save then read back: the same 150 rows, but every address shorter than four
// characters returns padded with zeros (an empty one as 0000).
TEST_F(LabelFile, SaveAndReadBackRoundTrip) {
  std::mt19937 random(7);
  TLabelList saved;
  for (int r = 0; r < TLabelList::LabelRows; ++r) {
    std::string address, label;
    switch (r % 6) {
      case 0: address = "0100"; label = "START"; break;
      case 1: address = "1f"; label = "lower case"; break;
      case 2: address = ""; label = "ONLY A LABEL"; break;
      case 3: address = "ABCD"; label = ""; break;
      case 4: address = ""; label = ""; break;
      case 5:
        address = "12345";
        label.assign(255, ' ');
        for (char& c : label) c = static_cast<char>('!' + random() % 90);
        break;
    }
    saved.Rows[r] = {address, label};
  }
  const std::string path = PathOf("ROUND.LAB");
  ASSERT_TRUE(saved.SaveLabels(path));

  TLabelList read = Marked();
  ASSERT_TRUE(read.ReadLabelFile(path));
  for (int r = 0; r < TLabelList::LabelRows; ++r) {
    std::string address = saved.Rows[r].Address;
    if (address.size() < 4) address.insert(0, 4 - address.size(), '0');
    ExpectRow(read, r, address, saved.Rows[r].Label);
  }
}

// A line break typed into a cell must not shift the pairs of every later row.
TEST_F(LabelFile, ALineBreakInACellDoesNotShiftLaterRows) {
  TLabelList saved;
  saved.Rows[0] = {"0100", "TWO\r\nLINES"};
  saved.Rows[1] = {"01\n10", "NEXT"};
  saved.Rows[2] = {"0200", "LAST"};
  const std::string path = PathOf("BREAK.LAB");
  ASSERT_TRUE(saved.SaveLabels(path));
  TLabelList read;
  ASSERT_TRUE(read.ReadLabelFile(path));
  ExpectRow(read, 0, "0100", "TWO  LINES");
  ExpectRow(read, 1, "01 10", "NEXT");
  ExpectRow(read, 2, "0200", "LAST");
}

struct ApplyCase {
  const char* Name;
  std::vector<TLabelRow> Rows;
  std::string Line;
  std::string Expected;
};

TEST(ApplyLabels, ColumnAndOperandForms) {
  const std::string jp = "$0100 :   C3 03 01        JP   $0103              ";
  const ApplyCase cases[] = {
      {"no labels", {}, jp, jp},
      {"column form", {{"0100", "START"}}, jp, "START     C3 03 01        JP   $0103              "},
      {"operand form", {{"0103", "LOOP"}}, jp, "$0100 :   C3 03 01        JP   LOOP                    "},
      {"both rows", {{"0100", "START"}, {"0103", "LOOP"}}, jp,
       "START     C3 03 01        JP   LOOP                    "},
      {"address in lower case", {{"01ab", "X"}}, "JP   $01AB", "JP   X         "},
      {"three-digit address matches the start of an operand", {{"100", "START"}}, "LD   HL,$1000",
       "LD   HL,START     0"},
      {"a short address stops at the column form's blanks", {{"100", "START"}}, "$0100 :   00", "$0100 :   00"},
      {"empty label ignored", {{"0103", ""}}, jp, jp},
      {"empty address ignored", {{"", "LOOP"}}, jp, jp},
      {"label longer than ten characters", {{"0103", "A_VERY_LONG_LABEL"}}, "JP   $0103", "JP   A_VERY_LONG_LABEL"},
      {"only the first operand is replaced", {{"1234", "W"}}, "LD   ($1234),$1234", "LD   (W         ),$1234"},
      {"the row's operand form runs after its column form", {{"0100", "SELF"}},
       "$0100 :   18 FE     JR   $0100", "SELF      18 FE     JR   SELF      "},
      // The first of two rows for one address takes both places; the second
      // finds nothing left.
      {"rows in grid order", {{"0100", "FIRST"}, {"0100", "SECOND"}},
       "$0100 :   18 FE     JR   $0100", "FIRST     18 FE     JR   FIRST     "},
      // Each row sees the line as the rows before it left it.
      {"later rows see earlier changes", {{"0100", "$0200"}, {"0200", "B"}}, "JP   $0100",
       "JP   B              "},
  };
  for (const ApplyCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLabelList list;
    for (std::size_t k = 0; k < c.Rows.size(); ++k) list.Rows[k] = c.Rows[k];
    std::string line = c.Line;
    list.ApplyLabels(line);
    EXPECT_EQ(line, c.Expected);
  }
}

// Gaps in the grid do not stop the scan: row 150 still applies.
TEST(ApplyLabels, EveryRowIsScanned) {
  TLabelList list;
  list.Rows[149] = {"0103", "LOOP"};
  std::string line = "JP   $0103";
  list.ApplyLabels(line);
  EXPECT_EQ(line, "JP   LOOP      ");
}

}  // namespace
