// The BDOS on host folders, called as a program would call it, on a folder
// of the fuzzer's own: the input is a sequence of calls, each 20 bytes (the
// function, then the FCB's dr, name, ex, s2, cr and random record, and E).
// A call with bit 7 of its first byte set keeps the FCB the call before
// left (for sequential reads and writes). After every call: no more host
// files open than MaxOpenFiles, and the machine's memory changed only in
// the FCB, the DMA record and the BDOS's own page. After the sequence:
// nothing made outside the drive's folder, the read-only drive untouched,
// every name in the folder one the drive had or one CP/M could make. The
// folder holds symbolic links (to a file outside, to a file beside them,
// and user 3's folder to a folder outside): nothing outside is read into
// memory, changed, made or deleted through them, and the links stay. Every
// call's name bytes, taken as a host name, map to a CP/M name and back the
// same way.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "fuzz/check.h"
#include "host/bdos_files.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t Fcb = 0x3000;
constexpr size_t CallBytes = 20;
const std::set<std::string> Seeded = {"data.txt", "big.dat", "Mixed.Txt", "HELLO.TXT", "hello.txt",
                                      "bad name.x", "toolongname.com", "readme"};
const std::set<std::string> Links = {"out.txt", "in.txt", "3"};
const std::string Secret(200, 's');

void Seed(const std::string& folder) {
  std::ofstream(folder + "/data.txt") << std::string(300, 'd');
  std::ofstream(folder + "/big.dat") << std::string(20000, 'b');
  std::ofstream(folder + "/Mixed.Txt") << "mixed";
  std::ofstream(folder + "/HELLO.TXT") << "upper";
  std::ofstream(folder + "/hello.txt") << "lower";
  std::ofstream(folder + "/bad name.x") << "x";
  std::ofstream(folder + "/toolongname.com") << "x";
  std::ofstream(folder + "/readme") << "read me";
}

// Outside the drive: a file and a folder that links in the drive point to.
void SeedLinks(const std::string& outer, const std::string& folder) {
  fs::create_directories(outer + "/elsewhere");
  std::ofstream(outer + "/secret.txt") << Secret;
  std::ofstream(outer + "/elsewhere/other.txt") << Secret;
  chmod((outer + "/secret.txt").c_str(), 0644);
  fs::create_symlink(outer + "/secret.txt", folder + "/out.txt");
  fs::create_symlink(folder + "/data.txt", folder + "/in.txt");
  fs::create_symlink(outer + "/elsewhere", folder + "/3");
}

bool HoldsSecret(const std::array<uint8_t, 65536>& memory) {
  for (size_t a = 0; a + 16 <= memory.size(); a += 8)
    if (std::all_of(memory.begin() + a, memory.begin() + a + 16, [](uint8_t b) { return b == 's'; })) return true;
  return false;
}

// Addresses a call may write: the FCB, the DMA record, the BDOS's page.
bool MayWrite(size_t a, uint16_t dma) {
  if (a >= Fcb && a < Fcb + 36u) return true;
  if (uint16_t(a - dma) < 128) return true;
  return a >= FolderDpbAddress && a < FolderAlvAddress + 512u;
}

// A name in the drive's folder (or a user's subfolder) that the call
// sequence may have left: one seeded there, or one CP/M made.
bool Allowed(const std::string& name) {
  if (Seeded.count(name)) return true;
  TCpmName cpm;
  return CpmNameOfHostName(name, cpm) && HostNameOfCpmName(cpm) == name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string outer = fuzz::ScratchPath("bdos");
  const std::string drive = outer + "/drive", readOnly = outer + "/ro";
  std::error_code ignored;
  fs::remove_all(outer, ignored);
  fs::create_directories(drive);
  fs::create_directories(readOnly);
  Seed(drive);
  SeedLinks(outer, drive);

  static std::array<uint8_t, 65536> memory;
  memory.fill(0);
  {
    TBdosFiles bdos;
    bdos.Folders[0].Path = drive;
    bdos.Folders[1] = {readOnly, true};
    bdos.ImageDrives = 0x0004;  // C: holds an image
    bdos.Start();
    uint16_t dma = 0x0080;
    for (size_t at = 0; at + CallBytes <= size; at += CallBytes) {
      const uint8_t* call = data + at;
      const uint8_t function = uint8_t(12 + (call[0] & 0x3F) % 40);
      // The name bytes as a host name: CP/M's name of it maps back the same.
      const std::string host(reinterpret_cast<const char*>(call + 2), 11);
      TCpmName name, again;
      if (CpmNameOfHostName(host.substr(0, host.find('\0')), name)) {
        FUZZ_CHECK(CpmNameOfHostName(HostNameOfCpmName(name), again) && again == name, "a name maps back otherwise");
        FUZZ_CHECK(HostNameOfCpmName(name).find('/') == std::string::npos, "a '/' in a made name");
      }
      if (!(call[0] & 0x80)) {
        for (int k = 0; k < 36; ++k) memory[Fcb + k] = 0;
        // Mostly the default drive or A: to D:; now and then '?' or past P:.
        memory[Fcb] = call[1] >= 0xF0 ? uint8_t('?') : call[1] >= 0xC0 ? uint8_t(call[1] & 0x1F) : uint8_t(call[1] % 5);
        for (int k = 0; k < 11; ++k) memory[Fcb + 1 + k] = call[2 + k];
        for (int k = 0; k < 11; ++k) memory[Fcb + 17 + k] = call[12 - k];  // rename's new name
        memory[Fcb + 12] = call[13];
        memory[Fcb + 14] = call[14];
        memory[Fcb + 32] = call[15];
        memory[Fcb + 33] = call[16];
        memory[Fcb + 34] = call[17];
        memory[Fcb + 35] = call[18] & 0x01;
      }
      uint16_t de = Fcb;
      if (function == 14 || function == 32) de = call[19];
      if (function == 26) de = uint16_t(call[19] << 8);
      if (function == 37) de = uint16_t(call[19] | call[18] << 8);
      const std::array<uint8_t, 65536> before = memory;
      const TBdosResult result = bdos.Call(function, de, memory);
      if (function == 26) dma = de;
      FUZZ_CHECK(bdos.OpenFileCount() <= TBdosFiles::MaxOpenFiles, "too many host files open");
      for (size_t a = 0; a < memory.size(); ++a)
        if (memory[a] != before[a]) FUZZ_CHECK(MayWrite(a, dma), "memory written at " + std::to_string(a));
      FUZZ_CHECK(!HoldsSecret(memory), "a file outside the drive read through a link");
      if (result.Error == TBdosError::Select)
        FUZZ_CHECK(result.ErrorDrive > 2, "a select error on a drive that has something");
      if (result.Error == TBdosError::ReadOnlyDisc)
        FUZZ_CHECK(result.ErrorDrive == 1 || (bdos.ProtectVector & (1u << result.ErrorDrive)),
                   "R/O on a writable drive");
    }
  }
  // Nothing outside the drive's folder, nothing on the read-only drive.
  std::set<std::string> top;
  for (const auto& entry : fs::directory_iterator(outer)) top.insert(entry.path().filename());
  FUZZ_CHECK(top == (std::set<std::string>{"drive", "ro", "secret.txt", "elsewhere"}),
             "something made beside the drive's folder");
  struct stat secret {};
  FUZZ_CHECK(stat((outer + "/secret.txt").c_str(), &secret) == 0 && (secret.st_mode & 0777) == 0644,
             "the file outside changed its permission");
  std::ifstream in(outer + "/secret.txt");
  FUZZ_CHECK(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()) == Secret,
             "the file outside was written");
  std::set<std::string> elsewhere;
  for (const auto& entry : fs::directory_iterator(outer + "/elsewhere")) elsewhere.insert(entry.path().filename());
  FUZZ_CHECK(elsewhere == std::set<std::string>{"other.txt"}, "a file made or deleted through user 3's link");
  for (const std::string& link : Links)
    FUZZ_CHECK(fs::is_symlink(drive + "/" + link), "the link " + link + " was replaced or deleted");
  FUZZ_CHECK(fs::is_empty(readOnly), "the read-only drive was written");
  for (auto it = fs::recursive_directory_iterator(drive); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename();
    if (it->is_symlink()) {
      FUZZ_CHECK(it.depth() == 0 && Links.count(name), "a link the drive did not have: " + name);
      continue;
    }
    if (it->is_directory()) {
      FUZZ_CHECK(it.depth() == 0, "a folder inside a user's folder");
      const int user = std::atoi(name.c_str());
      FUZZ_CHECK(std::to_string(user) == name && user >= 1 && user <= 31, "a folder that is no user's: " + name);
      continue;
    }
    FUZZ_CHECK(Allowed(name), "a name CP/M could not make: " + name);
    chmod(it->path().c_str(), 0644);
  }
  return 0;
}
