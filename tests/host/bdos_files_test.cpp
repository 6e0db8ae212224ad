// The BDOS on host folders, called directly on a memory of its own: names,
// case, bad names, several FCBs on one file, a hundred files never closed,
// a folder that vanishes, read-only drives and files, user numbers. The
// functions case by case, called by a Z80 program, are in bdos_calls_test.
#include "host/bdos_files.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <thread>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/folder_fixture.h"

namespace {

constexpr uint16_t Fcb1 = 0x3000, Fcb2 = 0x3100, Dma = 0x2000;
enum : uint8_t { Open = 15, Close = 16, SearchFirst = 17, SearchNext = 18, Delete = 19, Read = 20, Write = 21,
                 Make = 22, Rename = 23, SetDma = 26, Attributes = 30, User = 32 };

// "HELLO.TXT" as an FCB holds it: "HELLO   TXT".
std::string Padded(const std::string& name) {
  const size_t dot = name.find('.');
  std::string base = name.substr(0, dot), type = dot == std::string::npos ? "" : name.substr(dot + 1);
  base.resize(8, ' ');
  type.resize(3, ' ');
  return base + type;
}

int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class FolderBdosTest : public ::testing::Test {
 protected:
  FolderBdosTest() : a("a") {
    bdos.Folders[0].Path = a.Path;
    bdos.DebugLine = [this](const std::string& line) { debug.push_back(line); };
    bdos.Start();
    Call(SetDma, Dma);
  }

  // An FCB at address with the 11 bytes of a name as they are, and dr.
  void SetFcbBytes(uint16_t at, const std::string& eleven, uint8_t dr = 0) {
    for (int k = 0; k < 36; ++k) m[at + k] = 0;
    m[at] = dr;
    for (size_t k = 0; k < 11 && k < eleven.size(); ++k) m[at + 1 + k] = static_cast<uint8_t>(eleven[k]);
  }
  void SetFcb(uint16_t at, const std::string& name, uint8_t dr = 0) { SetFcbBytes(at, Padded(name), dr); }
  uint8_t Call(uint8_t function, uint16_t de) {
    last = bdos.Call(function, de, m);
    return static_cast<uint8_t>(last.HL);
  }
  void FillDma(char c) {
    for (int k = 0; k < 128; ++k) m[Dma + k] = static_cast<uint8_t>(c);
  }
  std::string DmaText(size_t n = 128) const { return std::string(m.begin() + Dma, m.begin() + Dma + n); }
  // Every entry search first / next finds for the pattern, as "NAME.TYP"
  // (with the user number in front for another user's).
  std::vector<std::string> Found(const std::string& pattern, uint8_t dr = 0) {
    std::vector<std::string> names;
    SetFcbBytes(Fcb2, pattern, dr);
    for (uint8_t a = Call(SearchFirst, Fcb2); a != 0xFF; a = Call(SearchNext, 0)) {
      const uint16_t entry = uint16_t(Dma + 32 * a);
      if (m[entry] == 0xE5) continue;
      TCpmName name;
      for (int k = 0; k < 11; ++k) name[k] = static_cast<char>(m[entry + 1 + k] & 0x7F);
      names.push_back((m[entry] != 0 ? std::to_string(m[entry]) + "/" : "") + CpmNameText(name));
    }
    return names;
  }
  bool Said(const std::string& part) const {
    for (const std::string& line : debug)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  TTempFolder a;
  TBdosFiles bdos;
  std::array<uint8_t, 65536> m{};
  TBdosResult last;
  std::vector<std::string> debug;
};

TEST(CpmNames, WhichHostNamesCpmSees) {
  struct TCase {
    const char* Host;
    bool Visible;
    const char* Name;
  };
  const TCase cases[] = {
      {"hello.txt", true, "HELLO   TXT"},  {"README", true, "README     "},
      {"a-b_c.$$$", true, "A-B_C   $$$"},  {"Mixed.Mac", true, "MIXED   MAC"},
      {"12345678.123", true, "12345678123"}, {"toolongname", false, ""},
      {"x.long", false, ""},              {"a.b.c", false, ""},
      {".hidden", false, ""},             {"trail.", false, ""},
      {"sp ace", false, ""},              {"ctl\x01.txt", false, ""},
      {"del\x7f", false, ""},             {"caf\xc3\xa9", false, ""},
      {"a*b", false, ""},                 {"a?b", false, ""},
      {"semi;c", false, ""},              {"x=y", false, ""},
      {"[x]", false, ""},                 {"a,b", false, ""},
      {"back\\", false, ""},              {"", false, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Host);
    TCpmName name;
    ASSERT_EQ(CpmNameOfHostName(c.Host, name), c.Visible);
    if (c.Visible) {
      EXPECT_EQ(std::string(name.data(), 11), c.Name);
    }
  }
  TCpmName made;
  std::copy_n("HELLO   TXT", 11, made.begin());
  EXPECT_EQ(HostNameOfCpmName(made), "hello.txt");
  EXPECT_EQ(CpmNameText(made), "HELLO.TXT");
  std::copy_n("README     ", 11, made.begin());
  EXPECT_EQ(HostNameOfCpmName(made), "readme");
}

// No FCB name leads out of the folder, or to a name the folder could not
// show: make and rename refuse them, with a Debug line; lookups find nothing.
TEST_F(FolderBdosTest, BadNamesNeverReachOutsideTheFolder) {
  // The drive is a folder inside a, which holds nothing else.
  std::filesystem::create_directory(a.File("drive"));
  bdos.Folders[0].Path = a.File("drive");
  std::ofstream(a.File("drive/data.txt")) << "data";
  const std::vector<std::string> before = {"data.txt"};
  const std::string bad[] = {
      std::string("..         "), std::string("../ETC  TXT"), std::string("A/B     TXT"), std::string("/       TXT"),
      std::string("A\x01      TXT", 11), std::string("           "), std::string("A B     TXT"),
      std::string("A?B     TXT"), std::string("A*B     TXT"), std::string("A.B     TXT"),
      std::string("NAME    T/X"), std::string("NAME    T X"), std::string("\x7F       TXT"),
  };
  for (const std::string& name : bad) {
    SCOPED_TRACE(name);
    debug.clear();
    SetFcbBytes(Fcb1, name);
    EXPECT_EQ(Call(Make, Fcb1), 0xFF);
    EXPECT_TRUE(Said("not a CP/M file name")) << (debug.empty() ? "" : debug[0]);
    SetFcb(Fcb1, "DATA.TXT");
    for (size_t k = 0; k < 11; ++k) m[Fcb1 + 17 + k] = static_cast<uint8_t>(name[k]);
    EXPECT_EQ(Call(Rename, Fcb1), 0xFF);
    SetFcbBytes(Fcb1, name);
    EXPECT_EQ(Call(Open, Fcb1), 0xFF) << "no host file has this name";
  }
  std::vector<std::string> inside;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(a.File("drive")))
    inside.push_back(entry.path().filename());
  EXPECT_EQ(inside, before);
  EXPECT_EQ(a.Names(), (std::vector<std::string>{"drive"}));
  EXPECT_EQ(a.Read("drive/data.txt"), "data");
}

// Two host names that differ only in case show as one file: the one first
// in byte order (capitals before small letters). Make refuses the name; a
// delete takes that one only, and the other shows then.
TEST_F(FolderBdosTest, TwoNamesDifferingInCaseShowOnce) {
  a.Write("hello.txt", "lower");
  a.Write("HELLO.TXT", "UPPER");
  if (!a.Has("hello.txt") || a.Read("hello.txt") != "lower") GTEST_SKIP() << "the file system ignores case";
  EXPECT_EQ(Found("???????????"), (std::vector<std::string>{"HELLO.TXT"}));
  SetFcb(Fcb1, "hello.txt");  // an FCB's small letters find it too
  ASSERT_EQ(Call(Open, Fcb1), 0);
  ASSERT_EQ(Call(Read, Fcb1), 0);
  EXPECT_EQ(DmaText(6), "UPPER\x1A");
  SetFcb(Fcb1, "HELLO.TXT");
  EXPECT_EQ(Call(Make, Fcb1), 0xFF);
  EXPECT_EQ(Call(Delete, Fcb1), 0);
  EXPECT_FALSE(a.Has("HELLO.TXT"));
  EXPECT_EQ(a.Read("hello.txt"), "lower");
  ASSERT_EQ(Call(Open, Fcb1), 0);
  ASSERT_EQ(Call(Read, Fcb1), 0);
  EXPECT_EQ(DmaText(6), "lower\x1A");
}

// Two FCBs on one file see each other's records: every call takes the size
// from the file as the program left it, not from the FCB it was opened with.
TEST_F(FolderBdosTest, TwoFcbsOnOneFileStayConsistent) {
  SetFcb(Fcb1, "LOG.DAT");
  ASSERT_EQ(Call(Make, Fcb1), 0);
  FillDma('1');
  ASSERT_EQ(Call(Write, Fcb1), 0);
  FillDma('2');
  ASSERT_EQ(Call(Write, Fcb1), 0);
  SetFcb(Fcb2, "LOG.DAT");
  ASSERT_EQ(Call(Open, Fcb2), 0);
  EXPECT_EQ(m[Fcb2 + 15], 2) << "rc at open";
  FillDma('3');
  ASSERT_EQ(Call(Write, Fcb1), 0);
  for (char expected : {'1', '2', '3'}) {
    ASSERT_EQ(Call(Read, Fcb2), 0) << expected;
    EXPECT_EQ(m[Dma], expected);
  }
  EXPECT_EQ(m[Fcb2 + 15], 3) << "rc after the read";
  EXPECT_EQ(Call(Read, Fcb2), 1);
  ASSERT_TRUE(bdos.Flush());
  EXPECT_EQ(a.Read("log.dat"), std::string(128, '1') + std::string(128, '2') + std::string(128, '3'));
}

// A program that makes a hundred files and closes none holds no more than
// MaxOpenFiles host files at any time, and every file has its record.
TEST_F(FolderBdosTest, AHundredFilesNeverClosed) {
  const int before = OpenDescriptors();
  size_t most = 0;
  for (int n = 0; n < 100; ++n) {
    const std::string name = "F" + std::to_string(n) + ".DAT";
    SetFcb(uint16_t(0x4000 + 36 * n), name);
    ASSERT_EQ(Call(Make, uint16_t(0x4000 + 36 * n)), 0) << name;
    FillDma(static_cast<char>('0' + n % 10));
    ASSERT_EQ(Call(Write, uint16_t(0x4000 + 36 * n)), 0) << name;
    most = std::max(most, bdos.OpenFileCount());
  }
  // And a second record to each, through the FCBs left open.
  for (int n = 0; n < 100; ++n) {
    FillDma('+');
    ASSERT_EQ(Call(Write, uint16_t(0x4000 + 36 * n)), 0) << n;
    most = std::max(most, bdos.OpenFileCount());
  }
  EXPECT_LE(most, TBdosFiles::MaxOpenFiles);
  EXPECT_EQ(OpenDescriptors(), before + static_cast<int>(bdos.OpenFileCount()));
  ASSERT_TRUE(bdos.Flush());  // the files still held have their last record waiting
  for (int n = 0; n < 100; ++n)
    ASSERT_EQ(a.Read("f" + std::to_string(n) + ".dat"),
              std::string(128, static_cast<char>('0' + n % 10)) + std::string(128, '+'))
        << n;
  bdos.CloseFiles();
  EXPECT_EQ(OpenDescriptors(), before);
}

// The folder is removed while the program has a file open: every call
// after that fails as CP/M says a call fails, with a Debug line, and
// nothing breaks.
TEST_F(FolderBdosTest, AFolderThatVanishesMidRun) {
  SetFcb(Fcb1, "KEEP.TXT");
  ASSERT_EQ(Call(Make, Fcb1), 0);
  FillDma('k');
  ASSERT_EQ(Call(Write, Fcb1), 0);
  std::filesystem::remove_all(a.Path);
  debug.clear();
  // The record waits in the window; its close finds the file gone.
  Call(Write, Fcb1);
  EXPECT_EQ(Call(Close, Fcb1), 0xFF);
  EXPECT_TRUE(Said("no longer in its folder")) << (debug.empty() ? "" : debug[0]);
  EXPECT_NE(Call(Write, Fcb1), 0);
  SetFcb(Fcb2, "NEW.TXT");
  debug.clear();
  EXPECT_EQ(Call(Make, Fcb2), 0xFF);
  EXPECT_TRUE(Said("No such file or directory")) << (debug.empty() ? "" : debug[0]);
  EXPECT_EQ(Call(Open, Fcb1), 0xFF);
  m[Fcb1 + 32] = 0;
  EXPECT_EQ(Call(Read, Fcb1), 1);
  EXPECT_EQ(Found("???????????"), std::vector<std::string>{});
  std::filesystem::create_directories(a.Path);  // for the folder's own clean-up
}

// A drive attached read-only: anything that would write ends with CP/M's
// R/O error, and the folder stays as it was; reading works.
TEST_F(FolderBdosTest, AReadOnlyDriveIsNeverWritten) {
  a.Write("data.txt", std::string(200, 'd'));
  bdos.Folders[0].ReadOnly = true;
  const std::vector<std::string> before = a.Names();
  struct TCase {
    const char* Name;
    uint8_t Function;
    std::string Fcb;  // the name, and for rename the new name after it
  };
  const TCase cases[] = {{"make", Make, "NEW.TXT"},        {"delete", Delete, "DATA.TXT"},
                         {"write", Write, "DATA.TXT"},     {"rename", Rename, "DATA.TXT"},
                         {"attributes", Attributes, "DATA.TXT"}, {"write random", 34, "DATA.TXT"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetFcb(Fcb1, c.Fcb);
    if (c.Function == Rename) {
      for (size_t k = 0; k < 11; ++k) m[Fcb1 + 17 + k] = static_cast<uint8_t>(Padded("OTHER.TXT")[k]);
    }
    Call(c.Function, Fcb1);
    EXPECT_EQ(last.Error, TBdosError::ReadOnlyDisc);
    EXPECT_EQ(last.ErrorDrive, 0);
  }
  EXPECT_EQ(a.Names(), before);
  EXPECT_EQ(a.Read("data.txt"), std::string(200, 'd'));
  SetFcb(Fcb1, "DATA.TXT");
  ASSERT_EQ(Call(Open, Fcb1), 0);
  EXPECT_EQ(Call(Read, Fcb1), 0);
  EXPECT_EQ(m[Dma], 'd');
  EXPECT_EQ(Call(29, 0), 0x01) << "the read-only vector shows it";
}

// A file without write permission is CP/M's read-only file, whoever runs
// pz80 (root too, whom the permission would not stop): writes, delete and
// rename end with "File R/O"; set attributes makes it writable again.
TEST_F(FolderBdosTest, AFileWithoutWritePermissionIsReadOnly) {
  a.Write("locked.txt", std::string(128, 'L'));
  chmod(a.File("locked.txt").c_str(), 0444);
  EXPECT_EQ(Found("LOCKED  TXT"), (std::vector<std::string>{"LOCKED.TXT"}));
  SetFcbBytes(Fcb2, "LOCKED  TXT");
  ASSERT_NE(Call(SearchFirst, Fcb2), 0xFF);
  EXPECT_EQ(m[Dma + 32 * last.HL + 9], 'T' | 0x80) << "t1' set in the entry";
  for (uint8_t function : {uint8_t(Write), uint8_t(Delete), uint8_t(Rename), uint8_t(34)}) {
    SCOPED_TRACE(int(function));
    SetFcb(Fcb1, "LOCKED.TXT");
    for (size_t k = 0; k < 11; ++k) m[Fcb1 + 17 + k] = static_cast<uint8_t>(Padded("FREE.TXT")[k]);
    Call(function, Fcb1);
    EXPECT_EQ(last.Error, TBdosError::ReadOnlyFile);
  }
  EXPECT_EQ(a.Read("locked.txt"), std::string(128, 'L'));
  // t1' clear in the FCB: read and write again.
  SetFcb(Fcb1, "LOCKED.TXT");
  ASSERT_EQ(Call(Attributes, Fcb1), 0);
  struct stat info {};
  ASSERT_EQ(stat(a.File("locked.txt").c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IWUSR, 0u);
  ASSERT_EQ(Call(Open, Fcb1), 0);
  FillDma('W');
  EXPECT_EQ(Call(Write, Fcb1), 0);
  EXPECT_EQ(last.Error, TBdosError::None);
  ASSERT_TRUE(bdos.Flush());
  EXPECT_EQ(a.Read("locked.txt"), std::string(128, 'W'));
  // And t1' set makes the host file read-only.
  m[Fcb1 + 9] |= 0x80;
  ASSERT_EQ(Call(Attributes, Fcb1), 0);
  ASSERT_EQ(stat(a.File("locked.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH), 0u);
}

// User N's files are in subfolder N, made with the first of them; a search
// with dr = '?' finds every user's entries.
TEST_F(FolderBdosTest, UserNumbersAreSubfolders) {
  a.Write("zero.txt", "0");
  EXPECT_EQ(Call(User, 7), 0);
  EXPECT_EQ(Call(User, 0xFF), 7);
  EXPECT_EQ(Found("???????????"), std::vector<std::string>{});
  SetFcb(Fcb1, "SEVEN.TXT");
  ASSERT_EQ(Call(Make, Fcb1), 0);
  EXPECT_TRUE(a.Has("7/seven.txt"));
  EXPECT_EQ(Found("???????????"), (std::vector<std::string>{"7/SEVEN.TXT"}));
  EXPECT_EQ(Found("???????????", '?'), (std::vector<std::string>{"ZERO.TXT", "7/SEVEN.TXT"}));
  Call(User, 0);
  EXPECT_EQ(Found("???????????"), (std::vector<std::string>{"ZERO.TXT"}));
}

// A drive with an image: file calls there find nothing, and the Debug page
// says why, once. A drive with nothing: CP/M's select error.
TEST_F(FolderBdosTest, DrivesWithoutAFolder) {
  bdos.ImageDrives = 0x0002;
  for (int round = 0; round < 2; ++round) {
    SetFcb(Fcb1, "X.COM", 2);
    EXPECT_EQ(Call(Open, Fcb1), 0xFF);
    EXPECT_EQ(last.Error, TBdosError::None);
    SetFcb(Fcb1, "X.COM", 2);
    EXPECT_EQ(Call(Make, Fcb1), 0xFF);
    EXPECT_EQ(Call(14, 1), 0xFF);
    EXPECT_EQ(last.Error, TBdosError::None);
  }
  const struct {
    uint8_t Function;
    uint8_t Dr;
    int Drive;
  } nothing[] = {{Open, 3, 2}, {Make, 3, 2}, {SearchFirst, 4, 3}, {Read, 16, 15}, {Open, 20, 19}, {14, 0, 5}};
  for (const auto& c : nothing) {
    SCOPED_TRACE(int(c.Drive));
    SetFcb(Fcb1, "X.COM", c.Dr);
    Call(c.Function, c.Function == 14 ? uint16_t(c.Drive) : Fcb1);
    EXPECT_EQ(last.Error, TBdosError::Select);
    EXPECT_EQ(last.ErrorDrive, c.Drive);
  }
  EXPECT_EQ(debug[0], "BDOS: drive B: holds a disc image: boot CP/M (CPM.COM) to use its files; the call finds nothing");
  EXPECT_EQ(std::count(debug.begin(), debug.end(), debug[0]), 1) << "once";
  EXPECT_EQ(debug[1], "BDOS: drive C: has no folder and no image: CP/M's select error ends the program");
  EXPECT_EQ(bdos.CurrentDrive, 0);
}

// A folder with more files than CP/M's directory shows: the first 1024
// entries, and a Debug line once.
TEST_F(FolderBdosTest, AFolderLargerThanTheDirectory) {
  for (int n = 0; n < 1030; ++n) a.Write("f" + std::to_string(n) + ".d", "");
  EXPECT_EQ(Found("???????????").size(), 1024u);
  EXPECT_EQ(Found("???????????").size(), 1024u);
  EXPECT_EQ(debug.size(), 1u);
  EXPECT_TRUE(Said("more directory entries than the 1024")) << debug[0];
  SetFcb(Fcb1, "F999.D");  // past the first 1024 in order, still found by name
  EXPECT_EQ(Call(Open, Fcb1), 0);
}

// Symbolic links in a folder are neither shown nor followed, whatever they
// point to (outside the drive, or to a file beside them), and a user
// number's folder that is a link or a file is not used: nothing outside
// the drive is read, written, made, deleted or has its permission changed.
TEST_F(FolderBdosTest, LinksAreNeitherShownNorFollowed) {
  TTempFolder outside("outside");
  outside.Write("secret.txt", "secret");
  a.Write("real.txt", "real");
  std::filesystem::create_symlink(outside.File("secret.txt"), a.File("out.txt"));
  std::filesystem::create_symlink(a.File("real.txt"), a.File("in.txt"));
  std::filesystem::create_symlink(outside.Path, a.File("1"));  // user 1's folder
  a.Write("2", "not a folder");                                   // user 2's
  struct stat secretBefore {};
  ASSERT_EQ(stat(outside.File("secret.txt").c_str(), &secretBefore), 0);
  auto fcb = [&](const char* name) {
    SetFcb(Fcb1, name);
    FillDma('-');
  };
  struct TCase {
    const char* What;
    int User;
    std::function<uint8_t()> Act;
    uint8_t Expected;
  };
  const TCase cases[] = {
      {"open a link out", 0, [&] { fcb("OUT.TXT"); return Call(Open, Fcb1); }, 0xFF},
      {"open a link in", 0, [&] { fcb("IN.TXT"); return Call(Open, Fcb1); }, 0xFF},
      {"read through a link", 0, [&] { fcb("OUT.TXT"); return Call(Read, Fcb1); }, 1},
      {"write through a link", 0, [&] { fcb("OUT.TXT"); return Call(Write, Fcb1); }, 1},
      {"make over a link", 0, [&] { fcb("OUT.TXT"); return Call(Make, Fcb1); }, 0xFF},
      {"delete a link", 0, [&] { fcb("OUT.TXT"); return Call(Delete, Fcb1); }, 0xFF},
      {"delete links by '?'", 0, [&] { fcb("???.TXT"); return Call(Delete, Fcb1); }, 0xFF},
      {"rename a link", 0, [&] { fcb("OUT.TXT"); Padded("NEW.TXT").copy(reinterpret_cast<char*>(&m[Fcb1 + 17]), 11);
                                 return Call(Rename, Fcb1); }, 0xFF},
      {"make a link read-only", 0, [&] { fcb("OUT.TXT"); m[Fcb1 + 9] |= 0x80; return Call(Attributes, Fcb1); }, 0xFF},
      {"file size of a link", 0, [&] { fcb("OUT.TXT"); return Call(35, Fcb1); }, 0xFF},
      {"user 1 (a link): open", 1, [&] { fcb("SECRET.TXT"); return Call(Open, Fcb1); }, 0xFF},
      {"user 1 (a link): make", 1, [&] { fcb("NEW.TXT"); return Call(Make, Fcb1); }, 0xFF},
      {"user 1 (a link): delete", 1, [&] { fcb("SECRET.TXT"); return Call(Delete, Fcb1); }, 0xFF},
      {"user 1 (a link): search", 1, [&] { return Call(SearchFirst, (SetFcbBytes(Fcb1, "???????????"), Fcb1)); }, 0xFF},
      {"user 2 (a file): make", 2, [&] { fcb("NEW.TXT"); return Call(Make, Fcb1); }, 0xFF},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Call(User, uint16_t(c.User));
    EXPECT_EQ(c.Act(), c.Expected);
    EXPECT_NE(DmaText(6), "secret");
    // After each: a search sees no link, nothing outside or in the drive
    // has changed.
    Call(User, 0);
    EXPECT_EQ(Found("???????????"), (std::vector<std::string>{"2", "REAL.TXT"}));
    EXPECT_EQ(outside.Names(), (std::vector<std::string>{"secret.txt"}));
    EXPECT_EQ(outside.Read("secret.txt"), "secret");
    struct stat now {};
    ASSERT_EQ(stat(outside.File("secret.txt").c_str(), &now), 0);
    EXPECT_EQ(now.st_mode, secretBefore.st_mode);
    EXPECT_TRUE(std::filesystem::is_symlink(a.File("out.txt")));
    EXPECT_TRUE(std::filesystem::is_symlink(a.File("in.txt")));
    EXPECT_TRUE(std::filesystem::is_symlink(a.File("1")));
    EXPECT_EQ(a.Read("2"), "not a folder");
    EXPECT_EQ(a.Read("real.txt"), "real");
  }
  EXPECT_TRUE(Said("user 1's folder is no real folder")) << (debug.empty() ? "" : debug[0]);
}

// In a folder of more files than the directory shows, a '?' reaches only
// the files the directory shows (a program deletes what it can see); a
// name without '?' still finds its file, as open does.
TEST_F(FolderBdosTest, AWildcardReachesOnlyWhatTheDirectoryShows) {
  constexpr int Files = 1100;
  for (int n = 0; n < Files; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "f0%04d.dat", n);
    a.Write(name, "");
  }
  auto remaining = [&] { return static_cast<int>(a.Names().size()); };
  auto readOnly = [&] {
    int n = 0;
    for (const std::string& name : a.Names()) {
      struct stat info {};
      if (stat(a.File(name).c_str(), &info) == 0 && (info.st_mode & S_IWUSR) == 0) ++n;
    }
    return n;
  };
  SetFcb(Fcb1, "F0????.DAT");
  m[Fcb1 + 9] |= 0x80;
  ASSERT_EQ(Call(Attributes, Fcb1), 0);
  EXPECT_EQ(readOnly(), folder_disc::DirectoryEntries);
  m[Fcb1 + 9] &= 0x7F;
  ASSERT_EQ(Call(Attributes, Fcb1), 0);
  EXPECT_EQ(readOnly(), 0);
  ASSERT_EQ(Call(Delete, Fcb1), 0);
  EXPECT_EQ(remaining(), Files - folder_disc::DirectoryEntries);
  EXPECT_TRUE(a.Has("f01099.dat"));
  EXPECT_FALSE(a.Has("f01023.dat"));
  // The rest now shows, and goes with the next.
  ASSERT_EQ(Call(Delete, Fcb1), 0);
  EXPECT_EQ(remaining(), 0);
  a.Write("f09999.dat", "");
  for (int n = 0; n < 1030; ++n) a.Write("e" + std::to_string(n), "");
  SetFcb(Fcb1, "F09999.DAT");  // past the directory's end, by its name
  EXPECT_EQ(Call(Delete, Fcb1), 0);
  EXPECT_FALSE(a.Has("f09999.dat"));
}

// A folder that does not change is listed once: open, close and file size
// of any file then cost no listing of its thousands of names, whatever
// their number; a change to the folder is seen at the next call.
TEST_F(FolderBdosTest, AFolderThatDoesNotChangeIsListedOnce) {
  constexpr int Files = 3000;
  for (int n = 0; n < Files; ++n) a.Write("f" + std::to_string(n) + ".dat", std::string(size_t(n % 300), 'x'));
  // Not changed this very moment (a folder changed within the last tick
  // of the host's clock is listed again at the next call: another change
  // in the same tick would not show in its times).
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  SetFcb(Fcb1, "F1.DAT");
  ASSERT_EQ(Call(Open, Fcb1), 0);
  const uint64_t listings = bdos.FolderListings();
  EXPECT_GE(listings, 1u);
  for (int n = 0; n < Files; n += 7) {
    SCOPED_TRACE(n);
    SetFcb(Fcb1, "F" + std::to_string(n) + ".DAT");
    ASSERT_EQ(Call(Open, Fcb1), 0);
    EXPECT_EQ(m[Fcb1 + 15], (n % 300 + 127) / 128) << "rc";
    ASSERT_EQ(Call(Close, Fcb1), 0);
    ASSERT_EQ(Call(35, Fcb1), 0);
    EXPECT_EQ(m[Fcb1 + 33], (n % 300 + 127) / 128) << "file size";
  }
  EXPECT_EQ(Found("F0??????DAT"), (std::vector<std::string>{"F0.DAT"}));
  EXPECT_EQ(bdos.FolderListings(), listings);
  // Made by another process: found at once.
  a.Write("late.txt", "late");
  SetFcb(Fcb1, "LATE.TXT");
  EXPECT_EQ(Call(Open, Fcb1), 0);
  EXPECT_EQ(bdos.FolderListings(), listings + 1);
  // Deleted by another: gone at once.
  std::filesystem::remove(a.File("f7.dat"));
  SetFcb(Fcb1, "F7.DAT");
  EXPECT_EQ(Call(Open, Fcb1), 0xFF);
}

// What a program writes is kept in the window of its file and reaches the
// host file at each of these: the file's close, a call that is no transfer
// (another process may look after it), Flush (a run's stop, a wait for a
// key), the end of the object (the run's end).
TEST_F(FolderBdosTest, WrittenRecordsReachTheHostFileAtEveryFlushPoint) {
  const std::string expected = std::string(128, 'A') + std::string(128, 'B') + std::string(128, 'C');
  struct TCase {
    const char* What;
    std::function<void(TBdosFiles&)> Then;
  };
  const TCase cases[] = {
      {"close", [&](TBdosFiles&) { EXPECT_EQ(Call(Close, Fcb1), 0); }},
      {"search first", [&](TBdosFiles&) { Found("???????????"); }},
      {"file size", [&](TBdosFiles&) { SetFcb(Fcb2, "OTHER.TXT"); Call(35, Fcb2); }},
      {"Flush", [&](TBdosFiles& files) { EXPECT_TRUE(files.Flush()); }},
      {"CloseFiles", [&](TBdosFiles& files) { files.CloseFiles(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::filesystem::remove(a.File("log.dat"));
    SetFcb(Fcb1, "LOG.DAT");
    ASSERT_EQ(Call(Make, Fcb1), 0);
    for (char fill : {'A', 'B', 'C'}) {
      FillDma(fill);
      ASSERT_EQ(Call(Write, Fcb1), 0);
    }
    c.Then(bdos);
    EXPECT_EQ(a.Read("log.dat"), expected);
    bdos.CloseFiles();
  }
  {
    TBdosFiles other;
    other.Folders[0].Path = a.Path;
    other.Start();
    std::filesystem::remove(a.File("log.dat"));
    SetFcb(Fcb1, "LOG.DAT");
    ASSERT_EQ(other.Call(Make, Fcb1, m).HL, 0);
    FillDma('Z');
    other.Call(SetDma, Dma, m);
    ASSERT_EQ(other.Call(Write, Fcb1, m).HL, 0);
  }
  EXPECT_EQ(a.Read("log.dat"), std::string(128, 'Z'));
}

// A file larger than the window: reads and writes through many windows,
// random and sequential, give back what was written (and a record written
// past the end leaves zeros between).
TEST_F(FolderBdosTest, ManyWindowsOfOneFile) {
  SetFcb(Fcb1, "BIG.DAT");
  ASSERT_EQ(Call(Make, Fcb1), 0);
  constexpr int Records = 3 * int(TBdosFiles::WindowBytes / 128) + 5;
  for (int r = 0; r < Records; ++r) {
    FillDma(static_cast<char>(r & 0x7F));
    ASSERT_EQ(Call(Write, Fcb1), 0) << r;
  }
  // Random writes back and forth, past the end too.
  for (int r : {Records + 600, 3, Records - 1, 700}) {
    m[Fcb1 + 33] = uint8_t(r);
    m[Fcb1 + 34] = uint8_t(r >> 8);
    FillDma('*');
    ASSERT_EQ(Call(34, Fcb1), 0) << r;
  }
  for (int r = 0; r <= Records + 600; ++r) {
    m[Fcb1 + 33] = uint8_t(r);
    m[Fcb1 + 34] = uint8_t(r >> 8);
    const bool starred = r == 3 || r == Records - 1 || r == 700 || r == Records + 600;
    const char want = starred ? '*' : r < Records ? static_cast<char>(r & 0x7F) : '\0';
    const uint8_t got = Call(33, Fcb1);
    if (r >= Records && r < Records + 600 && got != 0) continue;  // a hole may read as unwritten
    ASSERT_EQ(got, 0) << r;
    ASSERT_EQ(DmaText(), std::string(128, want)) << r;
  }
  ASSERT_EQ(Call(Close, Fcb1), 0);
  const std::string host = a.Read("big.dat");
  ASSERT_EQ(host.size(), size_t(Records + 601) * 128);
  EXPECT_EQ(host.substr(3 * 128, 128), std::string(128, '*'));
  EXPECT_EQ(host.substr(size_t(Records + 10) * 128, 128), std::string(128, '\0'));
  EXPECT_EQ(host.substr(size_t(Records - 2) * 128, 128), std::string(128, static_cast<char>((Records - 2) & 0x7F)));
}

}  // namespace
