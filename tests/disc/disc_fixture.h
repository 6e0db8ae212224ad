// Copies of the p-System test images in a folder of the test's own, and
// small helpers for the disc tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace disc_test {

inline const std::string ImagesDir = std::string(PZ80_TESTDATA_DIR) + "/psystem/";

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A folder named with the process id, emptied and removed at the end.
class TScratch {
 public:
  TScratch() {
    static int serial = 0;
    Dir = ::testing::TempDir() + "pz80_disc_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
    mkdir(Dir.c_str(), 0755);
  }
  ~TScratch() {
    for (const std::string& f : files_) {
      chmod(f.c_str(), 0644);
      std::remove(f.c_str());
    }
    rmdir(Dir.c_str());
  }
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;

  // A name in the folder, removed at the end.
  std::string Path(const std::string& name) {
    files_.push_back(Dir + "/" + name);
    return files_.back();
  }
  // A writable copy of one of the test images.
  std::string CopyOf(const std::string& image) {
    const std::string path = Path(image);
    WriteBytes(path, ReadBytes(ImagesDir + image));
    return path;
  }

  std::string Dir;

 private:
  std::vector<std::string> files_;
};

}  // namespace disc_test
