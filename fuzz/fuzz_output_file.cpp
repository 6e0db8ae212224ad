// The writer of the profile and coverage files (WriteOutputFile,
// profile/profile_files.h) with whatever the output's name leads to: the
// input's first byte picks what stands at the name (nothing, a regular file,
// a read-only one, one of two names, a link to a file, to a device or to
// nowhere, a folder, a pipe with a reader, a device), the rest is the text.
// The devices are twins of /dev/null made in the target's own folder (only
// root may make them; without, those inputs are passed over), so that a
// writer gone wrong replaces them, never the system's. Afterwards the name
// leads to what it led to before (a link is still a link, a pipe a pipe, a
// device a device), the text is where it
// leads, whole, when it was written, a refusal names the output, and no
// other name in the folder was made, changed or removed.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "fuzz/check.h"
#include "profile/profile_files.h"

namespace {

namespace fs = std::filesystem;

enum class TKind : uint8_t { None, File, ReadOnly, TwoNames, LinkToFile, LinkToNull, Dangling, Folder, Pipe, DevNull };
constexpr int KindCount = 10;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

char KindOf(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return '-';
  return S_ISLNK(st.st_mode) ? 'l' : S_ISREG(st.st_mode) ? 'f' : S_ISDIR(st.st_mode) ? 'd' : S_ISFIFO(st.st_mode) ? 'p'
       : S_ISCHR(st.st_mode) ? 'c' : '?';
}

// The folder's names with what each is and holds.
std::map<std::string, std::string> Listing(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const char kind = KindOf(e.path());
    out[e.path().filename().string()] = std::string(1, kind) + (kind == 'f' ? ReadAll(e.path()) : std::string());
  }
  return out;
}

void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

bool MakeNull(const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;  // a pipe's buffer takes it all
  const TKind kind = TKind(data[0] % KindCount);
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const fs::path folder = fuzz::ScratchPath("output");
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path out = folder / "out";
  std::string path = out.string();
  int reader = -1, keep = -1;
  switch (kind) {
    case TKind::None: break;
    case TKind::File: Write(out, "old"); break;
    case TKind::ReadOnly:
      Write(out, "old");
      fs::permissions(out, fs::perms(0444));
      break;
    case TKind::TwoNames:
      Write(out, "old");
      fs::create_hard_link(out, folder / "second");
      break;
    case TKind::LinkToFile:
      Write(folder / "target", "old");
      fs::create_symlink("target", out);
      break;
    case TKind::LinkToNull:
      if (!MakeNull(folder / "device")) return 0;
      fs::create_symlink("device", out);
      break;
    case TKind::Dangling: fs::create_symlink("made", out); break;
    case TKind::Folder: fs::create_directory(out); break;
    case TKind::Pipe:
      if (::mkfifo(out.c_str(), 0600) != 0) std::abort();
      reader = ::open(out.c_str(), O_RDONLY | O_NONBLOCK);
      keep = ::open(out.c_str(), O_WRONLY);
      if (reader < 0 || keep < 0) std::abort();
      break;
    case TKind::DevNull:
      if (!MakeNull(out)) return 0;
      break;
  }
  // A name beside the output that is the user's own.
  Write(folder / "out.part", "the user's own");
  const auto before = Listing(folder);
  const char outKind = KindOf(out);

  const std::string error = WriteOutputFile(path, text);
  const bool root = ::geteuid() == 0;
  const bool refused = kind == TKind::Folder || (kind == TKind::ReadOnly && !root);
  FUZZ_CHECK(refused != error.empty(), "written or refused otherwise: " + error);
  if (refused) FUZZ_CHECK(error.rfind("cannot write " + path + ": ", 0) == 0, "a refusal not naming it: " + error);
  FUZZ_CHECK(KindOf(out) == (kind == TKind::None ? 'f' : outKind), "what the name leads to changed");
  if (kind == TKind::LinkToNull) FUZZ_CHECK(KindOf(folder / "device") == 'c', "the device is no device any more");

  auto after = Listing(folder);
  // What was written, where the name leads.
  switch (kind) {
    case TKind::None:
    case TKind::File:
    case TKind::TwoNames:
      FUZZ_CHECK(after["out"] == "f" + text, "the file does not hold the text");
      if (kind == TKind::TwoNames) FUZZ_CHECK(after["second"] == "f" + text, "the second name lost the text");
      after.erase("out");
      after.erase("second");
      break;
    case TKind::ReadOnly:
      if (root) {
        FUZZ_CHECK(after["out"] == "f" + text, "the file does not hold the text");
        after.erase("out");
      }
      break;
    case TKind::LinkToFile:
      FUZZ_CHECK(after["target"] == "f" + text, "the file the link leads to does not hold the text");
      after.erase("target");
      break;
    case TKind::Dangling:
      FUZZ_CHECK(after["made"] == "f" + text, "the link's file does not hold the text");
      after.erase("made");
      break;
    case TKind::Pipe: {
      ::close(keep);
      std::string got;
      char buffer[4096];
      for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, size_t(n));
      ::close(reader);
      FUZZ_CHECK(got == text, "the pipe's reader got another text");
      break;
    }
    default: break;
  }
  auto unchanged = before;
  for (const char* n : {"out", "second", "target", "made"})
    if (!after.count(n)) unchanged.erase(n);
  FUZZ_CHECK(after == unchanged, "another name in the folder was made, changed or removed");
  fs::permissions(folder, fs::perms::owner_all);
  return 0;
}
