// A temporary folder for folder drives, removed with everything in it at
// the end, and the small helpers the folder drive tests share.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

class TTempFolder {
 public:
  explicit TTempFolder(const std::string& name) {
    static int serial = 0;
    Path = ::testing::TempDir() + "pz80_folder_" + std::to_string(getpid()) + "_" + std::to_string(++serial) + "_" +
           name;
    std::filesystem::remove_all(Path);
    std::filesystem::create_directories(Path);
  }
  ~TTempFolder() {
    std::error_code ignored;
    // Files made read-only by a test are removed all the same.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Path, ignored))
      chmod(entry.path().c_str(), 0755);
    std::filesystem::remove_all(Path, ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  std::string File(const std::string& name) const { return Path + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  bool Has(const std::string& name) const {
    struct stat info {};
    return lstat(File(name).c_str(), &info) == 0;
  }
  // The names in the folder (not its subfolders'), sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Path)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string Path;
};
