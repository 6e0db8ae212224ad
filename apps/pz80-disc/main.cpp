// pz80-disc: lists, reads and writes the files of a UCSD p-System volume in
// a raw 8-inch disc image, the kind pz80 attaches to its drives.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disc/disc_image.h"
#include "disc/psystem_text.h"
#include "disc/psystem_volume.h"

namespace {

constexpr char Usage[] =
    "Usage: pz80-disc [--layout LAYOUT] COMMAND IMAGE [ARGUMENTS]\n"
    "Lists, reads and writes the files of a UCSD p-System volume in a raw 8-inch\n"
    "IBM 3740 disc image (77 tracks x 26 sectors x 128 bytes = 256,256 bytes).\n"
    "\n"
    "Commands:\n"
    "  ls IMAGE                list the files: name, blocks, bytes, kind and date\n"
    "  get IMAGE NAME [FILE]   copy the file NAME out to FILE (default: stdout); a\n"
    "                          .TEXT file becomes plain text with LF line ends\n"
    "  put IMAGE FILE [NAME]   copy FILE in as NAME (default: FILE's own name in\n"
    "                          capitals), replacing a file of that name; a NAME\n"
    "                          ending in .TEXT takes plain text, any other is stored\n"
    "                          byte for byte\n"
    "  put IMAGE FILE FILE...  copy several files in, each under its own name (all\n"
    "                          or none: when one does not fit, none is written);\n"
    "                          --each makes two words two files as well\n"
    "  get --all IMAGE [DIR]   copy every file out into DIR (default: the current\n"
    "                          folder), under its name on the disc\n"
    "  rm IMAGE NAME...        remove the files from the directory\n"
    "  mv IMAGE NAME NEWNAME   rename a file (refused when NEWNAME is taken)\n"
    "  cp IMAGE NAME TARGET [NEWNAME]\n"
    "                          copy the file NAME to the image TARGET, replacing a\n"
    "                          file of that name there\n"
    "  krunch IMAGE            move the files together so that the free blocks\n"
    "                          are one area at the end\n"
    "  check IMAGE             report what is wrong with the directory; changes\n"
    "                          nothing (exit status 1 when something is)\n"
    "  new IMAGE VOLNAME       make a new image holding an empty volume\n"
    "\n"
    "Options:\n"
    "  --layout LAYOUT    interleaved (versions I.5 and II: 2:1 interleave, skew 6)\n"
    "                     or plain (version IV); found from the directory when not\n"
    "                     given, interleaved for new\n"
    "  --help, --version\n"
    "\n"
    "A change that cannot be made (a file missing, a name too long or taken, no\n"
    "room, a damaged directory) says why and leaves the image byte for byte as it\n"
    "was.\n"
    "\n"
    "Exit status: 0 done; 1 the image or a file could not be used, the file was not\n"
    "found, the volume has no room for it, or check found faults (the image is\n"
    "then left unchanged); 2 bad arguments.\n";

constexpr char Name[] = "pz80-disc";
constexpr char ErrorPrefix[] = "pz80-disc: ";

enum TExitCode : int { ExitDone = 0, ExitFailed = 1, ExitBadArguments = 2 };

[[noreturn]] void Fail(const std::string& text, int code = ExitFailed) {
  std::fprintf(stderr, "%s%s%s\n", ErrorPrefix, text.c_str(), code == ExitBadArguments ? " (try --help)" : "");
  std::exit(code);
}

uint16_t Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return psys::PackDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

psys::TVolume OpenVolume(const std::string& path, std::optional<psys::TLayout> layout) {
  std::vector<uint8_t> image;
  if (std::string error = psys::ReadImageFile(path, image); !error.empty()) Fail(error);
  std::string error;
  std::optional<psys::TVolume> volume = psys::TVolume::Open(std::move(image), layout, error);
  if (!volume) Fail(path + ": " + error);
  return std::move(*volume);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What of the volume lies past the disc's last block, on stderr.
void WarnPastTheDisc(const psys::TVolume& volume, const std::string& imagePath) {
  const std::string disc = std::to_string(psys::ImageBlocks);
  if (!volume.OnDisc())
    std::fprintf(stderr, "%swarning: %s: the volume %s: ends at block %u, past the disc's %s blocks\n", ErrorPrefix,
                 imagePath.c_str(), volume.Header().Name.c_str(), unsigned(volume.Header().EndBlock), disc.c_str());
  for (const psys::TEntry& e : volume.Files())
    if (!psys::TVolume::OnDisc(e))
      std::fprintf(stderr, "%swarning: %s: %s lies past the disc's %s blocks (blocks %u-%u)\n", ErrorPrefix,
                   imagePath.c_str(), e.Name.c_str(), disc.c_str(), unsigned(e.FirstBlock),
                   unsigned(e.NextBlock - 1));
}

int List(const psys::TVolume& volume, const std::string& imagePath) {
  WarnPastTheDisc(volume, imagePath);
  std::printf("%s: (%s layout)\n", volume.Header().Name.c_str(), psys::LayoutName(volume.Layout()));
  unsigned used = 0;
  for (const psys::TEntry& e : volume.Files()) {
    std::printf("%-15s %5u %7zu  %-9s %s\n", e.Name.c_str(), unsigned(e.Blocks()), e.Bytes(),
                psys::KindName(e.FileKind()).c_str(), psys::DateText(e.Date).c_str());
    used += e.Blocks();
  }
  // Counted as the p-System's Filer counts them, up to the volume's end;
  // a volume that ends past the disc has fewer of them where a put goes.
  std::printf("%zu files, %u blocks used, %u unused, %u in the largest area\n", volume.Files().size(), used,
              unsigned(volume.FreeBlocks()), unsigned(volume.LargestFree()));
  if (volume.FreeBlocksOnDisc() != volume.FreeBlocks() || volume.LargestFreeOnDisc() != volume.LargestFree())
    std::printf("(the volume ends at block %u, past the disc's %u blocks: on the disc %u unused, %u in the largest "
                "area)\n",
                unsigned(volume.Header().EndBlock), unsigned(psys::ImageBlocks), unsigned(volume.FreeBlocksOnDisc()),
                unsigned(volume.LargestFreeOnDisc()));
  return std::ferror(stdout) || std::fflush(stdout) != 0 ? ExitFailed : ExitDone;
}

int Get(const psys::TVolume& volume, const std::string& imagePath, const std::string& name, const std::string* target) {
  const psys::TEntry* entry = volume.Find(name);
  if (!entry) Fail(imagePath + ": no file " + name + " on " + volume.Header().Name + ":");
  if (!psys::TVolume::OnDisc(*entry))
    Fail(imagePath + ": " + entry->Name + " lies past the disc's " + std::to_string(psys::ImageBlocks) +
         " blocks (blocks " + std::to_string(entry->FirstBlock) + "-" + std::to_string(entry->NextBlock - 1) +
         "): its end is not on this disc");
  std::vector<uint8_t> bytes = volume.ReadFile(*entry);
  if (entry->FileKind() == psys::kindText) {
    const std::string text = psys::PlainTextFromFile(bytes);
    bytes.assign(text.begin(), text.end());
  }
  if (!target || *target == "-") {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0)
      Fail("the file could not be written to stdout");
    return ExitDone;
  }
  if (std::string error = psys::WriteHostFile(*target, bytes, /*replace=*/true); !error.empty()) Fail(error);
  return ExitDone;
}

int Put(psys::TVolume& volume, const std::string& imagePath, const std::string& source, const std::string* name) {
  std::string error;
  const std::string given = name ? *name : BaseName(source);
  const std::string fileName = psys::NormalizeFileName(given, error);
  if (fileName.empty()) Fail(error + (name ? "" : "; give the NAME to use on the disc"), ExitBadArguments);

  std::vector<uint8_t> bytes;
  if (error = psys::ReadHostFile(source, bytes, psys::ImageBytes); !error.empty()) {
    if (bytes.size() > psys::ImageBytes) Fail(source + ": larger than a whole disc");
    Fail(error);
  }
  const uint16_t kind = psys::KindForName(fileName);
  if (kind == psys::kindText) {
    std::vector<uint8_t> file;
    if (!psys::TextFileFromPlainText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                     file, error))
      Fail(source + ": " + error);
    bytes = std::move(file);
  }
  psys::TImageChange change;
  if (error = volume.Put(fileName, kind, bytes, Today(), change); !error.empty()) Fail(imagePath + ": " + error);
  if (error = psys::WriteImageChange(imagePath, volume.Image(), change); !error.empty()) Fail(error);
  return ExitDone;
}

// The host bytes of FILE as the volume stores them under fileName.
std::vector<uint8_t> HostBytesFor(const std::string& source, const std::string& fileName) {
  std::string error;
  std::vector<uint8_t> bytes;
  if (error = psys::ReadHostFile(source, bytes, psys::ImageBytes); !error.empty()) {
    if (bytes.size() > psys::ImageBytes) Fail(source + ": larger than a whole disc");
    Fail(error);
  }
  if (psys::KindForName(fileName) == psys::kindText) {
    std::vector<uint8_t> file;
    if (!psys::TextFileFromPlainText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                     file, error))
      Fail(source + ": " + error);
    bytes = std::move(file);
  }
  return bytes;
}

// Adds one change's ranges to another's (the image in memory holds both).
void Merge(psys::TImageChange& into, const psys::TImageChange& change) {
  into.Data.insert(into.Data.end(), change.Data.begin(), change.Data.end());
  if (into.DirectoryEnd == 0) {
    into.DirectoryBegin = change.DirectoryBegin;
    into.DirectoryEnd = change.DirectoryEnd;
  } else if (change.DirectoryEnd != 0) {
    into.DirectoryBegin = std::min(into.DirectoryBegin, change.DirectoryBegin);
    into.DirectoryEnd = std::max(into.DirectoryEnd, change.DirectoryEnd);
  }
}

int Write(const psys::TVolume& volume, const std::string& imagePath, const psys::TImageChange& change) {
  if (change.DirectoryEnd == 0 && change.Data.empty()) return ExitDone;
  if (std::string error = psys::WriteImageChange(imagePath, volume.Image(), change); !error.empty()) Fail(error);
  return ExitDone;
}

int PutSeveral(psys::TVolume& volume, const std::string& imagePath, const std::vector<std::string>& sources) {
  psys::TImageChange all;
  for (const std::string& source : sources) {
    std::string error;
    const std::string fileName = psys::NormalizeFileName(BaseName(source), error);
    if (fileName.empty()) Fail(source + ": " + error + "; put it alone and give the NAME to use on the disc");
    const std::vector<uint8_t> bytes = HostBytesFor(source, fileName);
    psys::TImageChange change;
    if (error = volume.Put(fileName, psys::KindForName(fileName), bytes, Today(), change); !error.empty())
      Fail(imagePath + ": " + error + " (no file was written)");
    Merge(all, change);
  }
  return Write(volume, imagePath, all);
}

int GetAll(const psys::TVolume& volume, const std::string& imagePath, const std::string& folder) {
  int status = ExitDone;
  for (const psys::TEntry& e : volume.Files()) {
    if (!psys::TVolume::OnDisc(e)) {
      std::fprintf(stderr, "%s%s: %s lies past the disc's blocks: not copied\n", ErrorPrefix, imagePath.c_str(),
                   e.Name.c_str());
      status = ExitFailed;
      continue;
    }
    std::vector<uint8_t> bytes = volume.ReadFile(e);
    if (e.FileKind() == psys::kindText) {
      const std::string text = psys::PlainTextFromFile(bytes);
      bytes.assign(text.begin(), text.end());
    }
    const std::string target = (folder.empty() ? std::string() : folder + "/") + e.Name;
    if (std::string error = psys::WriteHostFile(target, bytes, /*replace=*/true); !error.empty()) {
      std::fprintf(stderr, "%s%s\n", ErrorPrefix, error.c_str());
      status = ExitFailed;
    }
  }
  return status;
}

int Remove(psys::TVolume& volume, const std::string& imagePath, const std::vector<std::string>& names) {
  psys::TImageChange all;
  for (const std::string& name : names) {
    psys::TImageChange change;
    if (std::string error = volume.Remove(name, change); !error.empty())
      Fail(imagePath + ": " + error + (names.size() > 1 ? " (no file was removed)" : ""));
    Merge(all, change);
  }
  return Write(volume, imagePath, all);
}

int Rename(psys::TVolume& volume, const std::string& imagePath, const std::string& from, const std::string& to) {
  psys::TImageChange change;
  if (std::string error = volume.Rename(from, to, change); !error.empty()) Fail(imagePath + ": " + error);
  return Write(volume, imagePath, change);
}

int Copy(const psys::TVolume& source, const std::string& sourcePath, const std::string& name,
         psys::TVolume& target, const std::string& targetPath, const std::string* newName) {
  const psys::TEntry* entry = source.Find(name);
  if (!entry) Fail(sourcePath + ": no file " + name + " on " + source.Header().Name + ":");
  if (!psys::TVolume::OnDisc(*entry)) Fail(sourcePath + ": " + entry->Name + " lies past the disc's blocks");
  std::string error;
  const std::string fileName = psys::NormalizeFileName(newName ? *newName : entry->Name, error);
  if (fileName.empty()) Fail(error, ExitBadArguments);
  psys::TImageChange change;
  if (error = target.Put(fileName, entry->Kind, source.ReadFile(*entry), entry->Date, change); !error.empty())
    Fail(targetPath + ": " + error);
  return Write(target, targetPath, change);
}

int Krunch(psys::TVolume& volume, const std::string& imagePath) {
  psys::TImageChange change;
  if (std::string error = volume.Krunch(change); !error.empty()) Fail(imagePath + ": " + error);
  return Write(volume, imagePath, change);
}

int Check(const std::string& imagePath, std::optional<psys::TLayout> layout) {
  std::vector<uint8_t> image;
  if (std::string error = psys::ReadImageFile(imagePath, image); !error.empty()) Fail(error);
  std::string error;
  std::optional<psys::TVolume> volume = psys::TVolume::Open(image, layout, error);
  // A directory Open refuses is checked in the layout asked for, or in the
  // one whose faults are fewer.
  psys::TLayout chosen = volume ? volume->Layout() : layout.value_or(psys::TLayout::Interleaved);
  std::vector<std::string> problems = psys::TVolume::Check(image, chosen);
  if (!volume && !layout) {
    std::vector<std::string> other = psys::TVolume::Check(image, psys::TLayout::Plain);
    if (other.size() < problems.size()) {
      problems = std::move(other);
      chosen = psys::TLayout::Plain;
    }
  }
  if (!volume && problems.empty()) problems.push_back(error);
  if (problems.empty()) {
    std::printf("%s: %s: (%s layout): no faults found in its %zu files\n", imagePath.c_str(),
                volume->Header().Name.c_str(), psys::LayoutName(chosen), volume->Files().size());
    return ExitDone;
  }
  for (const std::string& p : problems)
    std::printf("%s: (%s layout) %s\n", imagePath.c_str(), psys::LayoutName(chosen), p.c_str());
  return ExitFailed;
}

int New(const std::string& imagePath, const std::string& volumeName, std::optional<psys::TLayout> layout) {
  std::string error;
  const std::string name = psys::NormalizeVolumeName(volumeName, error);
  if (name.empty()) Fail(error, ExitBadArguments);
  const psys::TVolume volume =
      psys::TVolume::Create(name, layout.value_or(psys::TLayout::Interleaved), Today());
  if (error = psys::WriteHostFile(imagePath, volume.Image(), /*replace=*/false); !error.empty())
    Fail(error + " (new makes a new image file and never replaces one)");
  return ExitDone;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<psys::TLayout> layout;
  std::vector<std::string> words;
  bool all = false, each = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      std::fputs(Usage, stdout);
      return ExitDone;
    }
    if (arg == "--version") {
      std::printf("%s %s\n", Name, PZ80_VERSION);
      return ExitDone;
    }
    if (arg == "--layout" || arg.starts_with("--layout=")) {
      std::string_view value;
      if (arg == "--layout") {
        if (i + 1 >= argc) Fail("missing value after --layout", ExitBadArguments);
        value = argv[++i];
      } else {
        value = arg.substr(9);
      }
      layout = psys::ParseLayout(value);
      if (!layout) Fail("unknown layout (interleaved, plain): " + std::string(value), ExitBadArguments);
    } else if (arg == "--all") {
      all = true;
    } else if (arg == "--each") {
      each = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      Fail("unknown option " + std::string(arg), ExitBadArguments);
    } else {
      words.emplace_back(arg);
    }
  }
  if (words.empty()) Fail("no COMMAND given", ExitBadArguments);
  const std::string& command = words[0];
  const size_t count = words.size() - 1;
  auto want = [&](size_t least, size_t most) {
    if (count < least || count > most)
      Fail("wrong number of arguments for " + command, ExitBadArguments);
  };
  if (command == "ls") {
    want(1, 1);
    return List(OpenVolume(words[1], layout), words[1]);
  }
  if (command == "get" && all) {
    want(1, 2);
    return GetAll(OpenVolume(words[1], layout), words[1], count == 2 ? words[2] : std::string());
  }
  if (all) Fail("--all goes with get", ExitBadArguments);
  if (each && command != "put") Fail("--each goes with put", ExitBadArguments);
  if (command == "get") {
    want(2, 3);
    return Get(OpenVolume(words[1], layout), words[1], words[2], count == 3 ? &words[3] : nullptr);
  }
  if (command == "put" && (each || count > 3)) {
    want(2, size_t(-1));
    psys::TVolume volume = OpenVolume(words[1], layout);
    WarnPastTheDisc(volume, words[1]);
    return PutSeveral(volume, words[1], std::vector<std::string>(words.begin() + 2, words.end()));
  }
  if (command == "put") {
    want(2, 3);
    psys::TVolume volume = OpenVolume(words[1], layout);
    WarnPastTheDisc(volume, words[1]);
    return Put(volume, words[1], words[2], count == 3 ? &words[3] : nullptr);
  }
  if (command == "new") {
    want(2, 2);
    return New(words[1], words[2], layout);
  }
  if (command == "rm") {
    want(2, size_t(-1));
    psys::TVolume volume = OpenVolume(words[1], layout);
    return Remove(volume, words[1], std::vector<std::string>(words.begin() + 2, words.end()));
  }
  if (command == "mv") {
    want(3, 3);
    psys::TVolume volume = OpenVolume(words[1], layout);
    return Rename(volume, words[1], words[2], words[3]);
  }
  if (command == "cp") {
    want(3, 4);
    const psys::TVolume source = OpenVolume(words[1], layout);
    // The target's layout is its own.
    psys::TVolume target = OpenVolume(words[3], std::nullopt);
    return Copy(source, words[1], words[2], target, words[3], count == 4 ? &words[4] : nullptr);
  }
  if (command == "krunch") {
    want(1, 1);
    psys::TVolume volume = OpenVolume(words[1], layout);
    return Krunch(volume, words[1]);
  }
  if (command == "check") {
    want(1, 1);
    return Check(words[1], layout);
  }
  Fail("unknown command " + command + " (ls, get, put, rm, mv, cp, krunch, check, new)", ExitBadArguments);
}
