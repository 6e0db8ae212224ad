// Copies of the p-System test images in a folder of the test's own, and
// small helpers for the disc tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

#ifdef PZ80_DISC_PATH
// What pz80-disc said and how it ended.
struct TResult {
  int Status = -1;
  std::string Out, Err;
};

// Runs pz80-disc with the arguments (no quoting needed: scratch paths hold
// no blanks), its output kept in files of the scratch folder numbered by run.
inline TResult RunPz80Disc(TScratch& scratch, int& runs, const std::string& arguments) {
  const std::string out = scratch.Path("out" + std::to_string(++runs)), err = scratch.Path("err" + std::to_string(runs));
  const std::string command = std::string(PZ80_DISC_PATH) + " " + arguments + " >" + out + " 2>" + err;
  const int raw = std::system(command.c_str());
  TResult r;
  r.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  const std::vector<uint8_t> o = ReadBytes(out), e = ReadBytes(err);
  r.Out.assign(o.begin(), o.end());
  r.Err.assign(e.begin(), e.end());
  return r;
}
#endif

}  // namespace disc_test
