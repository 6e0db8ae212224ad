// pz80-disc: lists, reads and writes the files of a UCSD p-System volume in
// a raw 8-inch disc image, the kind pz80 attaches to its drives.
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
    "  new IMAGE VOLNAME       make a new image holding an empty volume\n"
    "\n"
    "Options:\n"
    "  --layout LAYOUT    interleaved (versions I.5 and II: 2:1 interleave, skew 6)\n"
    "                     or plain (version IV); found from the directory when not\n"
    "                     given, interleaved for new\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 done; 1 the image or a file could not be used, the file was not\n"
    "found, or the volume has no room for it (the image is then left unchanged);\n"
    "2 bad arguments.\n";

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
  if (command == "get") {
    want(2, 3);
    return Get(OpenVolume(words[1], layout), words[1], words[2], count == 3 ? &words[3] : nullptr);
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
  Fail("unknown command " + command + " (ls, get, put, new)", ExitBadArguments);
}
