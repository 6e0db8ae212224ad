#include "pascal/pascal_compile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "disc/disc_image.h"
#include "disc/psystem_text.h"
#include "disc/psystem_volume.h"
#include "host/loader.h"
#include "pascal/pascal_listing.h"
#include "pascal/pascal_messages.h"
#include "platform/text_file.h"

namespace pascal {

namespace {

constexpr char SourceName[] = "SRC";
constexpr char ListingName[] = "LIST.TEXT";
constexpr int MostRounds = 10000;  // questions answered in one compile

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// Console text without escape sequences and controls, rows ended by '\n'.
std::string PlainConsole(std::string_view console) {
  std::string out;
  for (size_t i = 0; i < console.size(); ++i) {
    const char c = console[i];
    if (c == '\r' || c == '\n') {
      if (out.empty() || out.back() != '\n') out += '\n';
    } else if (c == 27) {
      size_t j = i + 1;
      if (j < console.size() && (console[j] == 27 || console[j] == '[')) ++j;
      while (j < console.size() && ((console[j] >= '0' && console[j] <= '9') || console[j] == ';')) ++j;
      i = std::min(j, console.size() - 1);
      if (!out.empty() && out.back() != '\n') out += '\n';
    } else if (static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) < 127) {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string WriteImage(const std::string& path, const std::vector<uint8_t>& image) {
  return psys::WriteHostFile(path, image, /*replace=*/true);
}

std::optional<psys::TVolume> OpenImageFile(const std::string& path, std::string& error) {
  std::vector<uint8_t> image;
  if (error = psys::ReadImageFile(path, image); !error.empty()) return std::nullopt;
  std::optional<psys::TVolume> v = psys::TVolume::Open(std::move(image), std::nullopt, error);
  if (!v) error = path + ": " + error;
  return v;
}

uint16_t SystemDate(const psys::TVolume& volume) { return volume.Header().Date; }

// "(*$I name*)" or "{$I name}" (not the switches $I+ and $I-): where the
// name begins and ends in line.
bool FindInclude(const std::string& line, size_t& begin, size_t& end) {
  for (size_t at = 0; at + 3 < line.size(); ++at) {
    size_t p;
    if (line.compare(at, 3, "(*$") == 0) p = at + 3;
    else if (line.compare(at, 2, "{$") == 0) p = at + 2;
    else continue;
    if (p >= line.size() || (line[p] != 'I' && line[p] != 'i')) continue;
    ++p;
    if (p >= line.size() || line[p] == '+' || line[p] == '-' || line[p] == '*' || line[p] == '}') continue;
    while (p < line.size() && line[p] == ' ') ++p;
    size_t q = p;
    while (q < line.size() && line[q] != '*' && line[q] != '}' && line[q] != ' ') ++q;
    if (q == p) continue;
    begin = p;
    end = q;
    return true;
  }
  return false;
}

// The host file an include names, beside the source: the name as written,
// in lower case, and each with .pas or .text added.
std::string FindIncludedFile(const std::string& folder, const std::string& name) {
  if (name.find(':') != std::string::npos) return {};  // a volume of the system's own
  std::string lower = name;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  for (const std::string& base : {name, lower})
    for (const char* suffix : {"", ".pas", ".PAS", ".text", ".TEXT"}) {
      const std::string path = folder + base + suffix;
      struct stat info {};
      if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return path;
    }
  return {};
}

}  // namespace

TPascalWork::TPascalWork(TMachine& machine, TCompileOptions options) : m_(machine), options_(std::move(options)) {}

TPascalWork::~TPascalWork() {
  session_.reset();
  for (TDiscDrive& d : m_.DiscDrives) CloseDriveImage(d);
  for (const std::string& f : temporaries_) std::remove(f.c_str());
  if (!dir_.empty()) rmdir(dir_.c_str());
}

bool TPascalWork::PlaceOfListingLine(int number, std::string& file, int& line, std::string& text) const {
  if (number < 1 || size_t(number) > sources_.Order.size()) return false;
  const auto [f, index] = sources_.Order[size_t(number - 1)];
  const TSourceFile& source = sources_.Files[size_t(f)];
  file = source.Name;
  line = index + 1;
  text = size_t(index) < source.HostLines.size() ? ExpandTabs(source.HostLines[size_t(index)]) : std::string();
  return true;
}

std::string TPascalWork::ConsoleOutput() const { return session_ ? session_->Output() : std::string(); }

int TPascalWork::DriveOfVolume(const std::string& volume) const {
  for (int d = 0; d < 4; ++d) {
    if (copies_[d].empty()) continue;
    std::string error;
    const std::optional<psys::TVolume> v = OpenImageFile(copies_[d], error);
    if (!v) continue;
    std::string up = volume;
    for (char& c : up)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (v->Header().Name == up) return d;
  }
  return -1;
}

std::string TPascalWork::Prepare() {
  if (options_.Drives[0].empty()) return "no system disc: give the bootable p-System image as --drive A=IMAGE";
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pz80-pascal-XXXXXX";
  if (!mkdtemp(pattern.data())) return "cannot make a temporary folder in " + std::string(tmp && *tmp ? tmp : "/tmp");
  dir_ = pattern;

  // The discs, copied: the system writes to its discs, the user's stay as they are.
  std::optional<psys::TLayout> layout;
  uint16_t date = 0;
  for (int d = 0; d < 4; ++d) {
    if (options_.Drives[d].empty()) continue;
    std::string error;
    std::optional<psys::TVolume> v = OpenImageFile(options_.Drives[d], error);
    if (!v) return error;
    if (d == 0) {
      layout = v->Layout();
      date = SystemDate(*v);
      // The workfile would be compiled in place of the source.
      for (const char* name : {"SYSTEM.WRK.TEXT", "SYSTEM.WRK.CODE"}) {
        psys::TImageChange change;
        if (v->Find(name)) v->Remove(name, change);
      }
    }
    for (const char* name : {"SYSTEM.SYNTAX"})
      if (const psys::TEntry* e = v->Find(name); e && messages_.empty() && psys::TVolume::OnDisc(*e))
        messages_ = ParseSyntaxMessages(v->ReadFile(*e));
    copies_[d] = dir_ + "/drive" + char('a' + d) + ".dsk";
    temporaries_.push_back(copies_[d]);
    if (error = WriteImage(copies_[d], v->Image()); !error.empty()) return error;
  }

  // The work volume, in the boot disc's layout, in the first drive left.
  for (int d = 1; d < 4 && workDrive_ < 0; ++d)
    if (options_.Drives[d].empty()) workDrive_ = d;
  if (workDrive_ < 0) return "all four drives hold discs: leave one (B, C or D) for the work volume";
  psys::TVolume work = psys::TVolume::Create(WorkVolume, *layout, date);

  // The source, with the listing asked for before its first line.
  std::string text;
  if (std::string reason = ReadTextFile(options_.SourcePath, text); !reason.empty())
    return "cannot read " + options_.SourcePath + ": " + reason;
  hostLines_ = SplitLines(text);
  const std::string directive = "(*$L " + std::string(WorkVolume) + ":" + ListingName + "*)";
  firstLineShift_ = int(directive.size());
  sources_.Shift = firstLineShift_;
  sources_.Files.push_back({options_.SourcePath, std::string(), hostLines_});
  std::string copy = directive;
  std::string error;
  psys::TImageChange change;
  const size_t slash = options_.SourcePath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : options_.SourcePath.substr(0, slash + 1);
  for (size_t i = 0; i < hostLines_.size(); ++i) {
    std::string line = hostLines_[i];
    size_t begin = 0, end = 0;
    std::string found;
    if (FindInclude(line, begin, end) && !(found = FindIncludedFile(folder, line.substr(begin, end - begin))).empty()) {
      // The included file goes on the work volume; the directive names it there.
      std::string included;
      if (std::string reason = ReadTextFile(found, included); !reason.empty())
        return "cannot read " + found + " (included by " + options_.SourcePath + "): " + reason;
      const std::string name = "INC" + std::to_string(sources_.Files.size()) + ".TEXT";
      const int index = int(sources_.Files.size());
      sources_.Files.push_back({found, std::string(WorkVolume) + ":" + name, SplitLines(included)});
      for (size_t j = 0; j < sources_.Files.back().HostLines.size(); ++j) sources_.Order.emplace_back(index, int(j));
      std::vector<uint8_t> pages;
      if (!psys::TextFileFromPlainText(included, pages, error)) return found + ": " + error;
      if (error = work.Put(name, psys::kindText, pages, date, change); !error.empty()) return found + ": " + error;
      line = line.substr(0, begin) + std::string(WorkVolume) + ":" + name + line.substr(end);
    }
    sources_.Order.emplace_back(0, int(i));
    copy += line + "\n";
  }
  for (const std::string& line : hostLines_) sourceLines_.push_back(ExpandTabs(line));
  std::vector<uint8_t> file;
  if (!psys::TextFileFromPlainText(copy, file, error)) return options_.SourcePath + ": " + error;
  if (error = work.Put(std::string(SourceName) + ".TEXT", psys::kindText, file, date, change); !error.empty())
    return options_.SourcePath + ": " + error;
  copies_[workDrive_] = dir_ + "/work.dsk";
  temporaries_.push_back(copies_[workDrive_]);
  return WriteImage(copies_[workDrive_], work.Image());
}

std::string TPascalWork::PutFiles(const std::vector<THostFile>& files) {
  for (const THostFile& f : files) {
    if (access(f.Path.c_str(), F_OK) != 0) continue;  // the program makes it
    const int drive = f.Volume.empty() ? workDrive_ : DriveOfVolume(f.Volume);
    if (drive < 0) return "no volume " + f.Volume + ": in the drives for --file " + f.Path;
    std::string error;
    std::optional<psys::TVolume> v = OpenImageFile(copies_[drive], error);
    if (!v) return error;
    const std::string name = psys::NormalizeFileName(f.Name, error);
    if (name.empty()) return error;
    std::vector<uint8_t> bytes;
    if (error = psys::ReadHostFile(f.Path, bytes, psys::ImageBytes); !error.empty()) return error;
    const uint16_t kind = psys::KindForName(name);
    if (kind == psys::kindText) {
      std::vector<uint8_t> pages;
      if (!psys::TextFileFromPlainText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                       pages, error))
        return f.Path + ": " + error;
      bytes = std::move(pages);
    }
    psys::TImageChange change;
    if (error = v->Put(name, kind, bytes, v->Header().Date, change); !error.empty()) return f.Path + ": " + error;
    if (error = WriteImage(copies_[drive], v->Image()); !error.empty()) return error;
  }
  return {};
}

std::string TPascalWork::GetFiles(const std::vector<THostFile>& files) {
  std::string missing;
  for (const THostFile& f : files) {
    const int drive = f.Volume.empty() ? workDrive_ : DriveOfVolume(f.Volume);
    std::string error;
    std::optional<psys::TVolume> v = drive >= 0 ? OpenImageFile(copies_[drive], error) : std::nullopt;
    const psys::TEntry* e = v ? v->Find(f.Name) : nullptr;
    if (!e) {
      missing += (missing.empty() ? "" : "; ") + (f.Volume.empty() ? std::string(WorkVolume) : f.Volume) + ":" +
                 f.Name + " is not on its volume after the run (" + f.Path + " left as it was)";
      continue;
    }
    std::vector<uint8_t> bytes = v->ReadFile(*e);
    if (e->FileKind() == psys::kindText) {
      const std::string text = psys::PlainTextFromFile(bytes);
      bytes.assign(text.begin(), text.end());
    }
    if (error = psys::WriteHostFile(f.Path, bytes, /*replace=*/true); !error.empty())
      missing += (missing.empty() ? "" : "; ") + error;
  }
  return missing;
}

std::string TPascalWork::LastRow(size_t from) const {
  const std::string plain = PlainConsole(std::string_view(session_->Output()).substr(from));
  std::string row = plain;
  while (!row.empty() && row.back() == '\n') row.pop_back();
  const size_t nl = row.rfind('\n');
  return nl == std::string::npos ? row : row.substr(nl + 1);
}

bool TPascalWork::AtPrompt(const std::string& row) const {
  // The prompt's first word and a few characters are enough: "Command: E(dit".
  return !prompt_.empty() && row.rfind(prompt_.substr(0, std::min<size_t>(prompt_.size(), 14)), 0) == 0;
}

char TPascalWork::CommandKey(const std::string& word) const {
  // "C(omp": the key is the letter before "(".
  const size_t at = prompt_.find(word.substr(1));
  if (at == std::string::npos || at == 0) return 0;
  return prompt_[at - 1];
}

std::string TPascalWork::Boot() {
  for (int d = 0; d < 4; ++d) m_.DiscDrives[d].ImagePath = copies_[d];
  reset_Z80(m_.State);
  WriteCpmVectors(m_);
  if (std::string error = LoadMachineCode(m_, options_.BootProgram, 0x0100, 0x0100); !error.empty()) return error;
  session_ = std::make_unique<TPsystemSession>(m_);
  const TPsystemSession::TWait wait = session_->Run("", options_.TStateLimit);
  if (wait != TPsystemSession::TWait::Waiting)
    return "the p-System did not start (it " +
           std::string(wait == TPsystemSession::TWait::Limit ? "ran out of time" : "ended") +
           " before it asked for a command):\n" + PlainConsole(session_->Output());
  prompt_ = LastRow(0);
  if (CommandKey("C(omp") == 0)
    return "the system's prompt offers no C(ompile: \"" + prompt_ + "\"";
  return {};
}

std::string TPascalWork::Compile() {
  const size_t start = session_->Output().size();
  const std::string work = std::string(WorkVolume) + ":" + SourceName + "\r";
  session_->Type(std::string(1, CommandKey("C(omp")));
  // The progress as the compiler writes it, not only when it waits.
  session_->OutputSink = [this](std::string_view text) {
    if (Progress) Progress(text);
  };
  struct TSinkOff {
    TPsystemSession& s;
    ~TSinkOff() { s.OutputSink = nullptr; }
  } sinkOff{*session_};
  bool answered = false;
  for (int round = 0;; ++round) {
    if (round > MostRounds) return "the compiler asked more questions than a compile has";
    const TPsystemSession::TWait wait = session_->Run("", options_.TStateLimit);
    if (wait != TPsystemSession::TWait::Waiting)
      return std::string("the compiler ") +
             (wait == TPsystemSession::TWait::Limit
                  ? "ran " + std::to_string(options_.TStateLimit) + " T-states without asking anything (--max-tstates)"
                  : std::string("ended the machine's run")) + ":\n" +
             PlainConsole(std::string_view(session_->Output()).substr(start));
    const std::string row = LastRow(start);
    const std::string low = Lower(row);
    if (answered && AtPrompt(row)) break;
    answered = true;
    if (low.find("<sp>") != std::string::npos || low.find("<space>") != std::string::npos) {
      session_->Type(" ");
    } else if (low.find("text?") != std::string::npos || low.find("codefile?") != std::string::npos) {
      session_->Type(work);
    } else {
      return "the compiler asked \"" + row + "\", which pz80-pascal cannot answer";
    }
  }
  const std::string console = std::string(session_->Output().substr(start));
  Errors = PlaceErrors(ParseCompilerOutput(console), sources_, messages_);

  // The code: on the work volume when asked for, else the boot disc's workfile.
  std::string error;
  if (std::optional<psys::TVolume> w = OpenImageFile(copies_[workDrive_], error)) {
    if (const psys::TEntry* e = w->Find(std::string(SourceName) + ".CODE")) {
      Code = w->ReadFile(*e);
      codeName_ = std::string(WorkVolume) + ":" + SourceName;
    }
    if (const psys::TEntry* e = w->Find(ListingName)) Listing = psys::PlainTextFromFile(w->ReadFile(*e));
  }
  if (Code.empty()) {
    if (std::optional<psys::TVolume> b = OpenImageFile(copies_[0], error))
      if (const psys::TEntry* e = b->Find("SYSTEM.WRK.CODE")) {
        Code = b->ReadFile(*e);
        codeName_ = "*SYSTEM.WRK";
      }
  }
  Compiled = Errors.empty() && !Code.empty();
  if (Errors.empty() && Code.empty())
    return "the compiler wrote no code file and no error pz80-pascal could read:\n" + PlainConsole(console);
  return {};
}

std::string TPascalWork::Run(const std::function<void(std::string_view)>& output, const std::function<int()>& input) {
  const char key = CommandKey("X(ecute");
  if (key == 0) return "the system's prompt offers no X(ecute: \"" + prompt_ + "\"";
  if (codeName_.empty()) return "there is no code file to run";
  const size_t start = session_->Output().size();
  session_->Type(std::string(1, key));
  TPsystemSession::TWait wait = session_->Run("", options_.TStateLimit);
  const std::string question = Lower(LastRow(start));
  if (wait != TPsystemSession::TWait::Waiting || question.find("file?") == std::string::npos)
    return "the system did not ask which file to execute: \"" + LastRow(start) + "\"";
  session_->Type(codeName_ + "\r");
  // The program's output starts after the name's echo.
  wait = session_->Run("\n", options_.TStateLimit);
  size_t sent = session_->Output().size();
  std::optional<TListing> listing;
  auto flush = [&](size_t upTo) {
    if (upTo > sent) output(std::string_view(session_->Output()).substr(sent, upTo - sent));
    sent = std::max(sent, upTo);
  };
  RunErrorSeen = {};
  InputEnded = false;
  session_->KeySource = nullptr;
  // Output goes out as it comes, but for its last bytes: they may be the
  // start of a run-time error's report or of the prompt after the end.
  constexpr size_t HoldBack = 256;
  session_->OutputSink = [&](std::string_view) {
    const size_t size = session_->Output().size();
    if (RunErrorSeen.Text.empty() && size > sent + HoldBack) flush(size - HoldBack);
  };
  struct TSinkOff {
    TPsystemSession& s;
    ~TSinkOff() { s.OutputSink = nullptr; }
  } sinkOff{*session_};
  for (;;) {
    wait = session_->Run("", options_.TStateLimit);
    const std::string& all = session_->Output();
    if (wait != TPsystemSession::TWait::Waiting) {
      flush(all.size());
      return wait == TPsystemSession::TWait::Limit
                 ? "the program ran " + std::to_string(options_.TStateLimit) +
                       " T-states without ending or asking for a key (--max-tstates)"
                 : std::string();
    }
    const std::string pending = all.substr(sent);
    const std::string plain = PlainConsole(pending);
    const size_t promptAt = prompt_.empty() ? std::string::npos : pending.find(prompt_.substr(0, 14));
    const size_t spaceAt = plain.find("<space>");
    if (spaceAt != std::string::npos && RunErrorSeen.Text.empty()) {
      // A run-time error: its text, then where it happened, then the wait.
      std::vector<std::string> rows = SplitLines(plain.substr(0, spaceAt));
      while (!rows.empty() && rows.back().find_first_not_of(' ') == std::string::npos) rows.pop_back();
      if (!rows.empty()) rows.pop_back();  // "Type <space> to continue"
      std::string where;
      for (size_t r = rows.size(); r-- > 0;) {
        if (rows[r].find("S#") != std::string::npos || rows[r].find("Segment") != std::string::npos) {
          where = rows[r];
          for (size_t k = r; k-- > 0;)
            if (rows[k].find_first_not_of(' ') != std::string::npos) {
              RunErrorSeen.Text = rows[k];
              break;
            }
          break;
        }
      }
      if (RunErrorSeen.Text.empty()) RunErrorSeen.Text = rows.empty() ? "run-time error" : rows.back();
      // "S# 1, P# 1, I# 136" or "Segment DIVIDE   Proc# 1      Offset# 131".
      auto value = [&](const char* label) -> std::string {
        const size_t at = where.find(label);
        if (at == std::string::npos) return {};
        size_t i = at + std::string(label).size();
        while (i < where.size() && where[i] == ' ') ++i;
        size_t j = i;
        while (j < where.size() && where[j] != ' ' && where[j] != ',') ++j;
        return where.substr(i, j - i);
      };
      auto number = [](const std::string& text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                       text.size() < 7
                   ? std::atoi(text.c_str())
                   : -1;
      };
      const std::string segment = value("S#").empty() ? value("Segment") : value("S#");
      RunErrorSeen.Procedure = number(value("P#").empty() ? value("Proc#") : value("P#"));
      RunErrorSeen.Offset = number(value("I#").empty() ? value("Offset#") : value("I#"));
      RunErrorSeen.Segment = number(segment);
      if (RunErrorSeen.Segment < 0 && !segment.empty() && !Listing.empty()) {
        std::string error;
        listing = ParseListing(Listing, error);
        if (listing) RunErrorSeen.Segment = listing->SegmentNamed(segment);
        RunErrorSeen.SegmentName = segment;
      }
      // The program's output before the error's text goes out.
      size_t textAt = pending.find(RunErrorSeen.Text);
      if (textAt == std::string::npos) textAt = 0;
      // The system starts its report on a line of its own: that line end is its.
      if (textAt >= 2 && pending.compare(textAt - 2, 2, "\r\n") == 0) textAt -= 2;
      flush(sent + textAt);
      sent = all.size();
      session_->Type(" ");
      continue;
    }
    if (promptAt != std::string::npos) {
      // Back at the command prompt: the program has ended. What the system
      // wrote to get there (clearing the screen) is not the program's.
      size_t end = sent + promptAt;
      const std::string& out = session_->Output();
      while (end > sent) {
        const size_t esc = out.rfind('\x1b', end - 1);
        if (esc == std::string::npos || esc < sent || end - esc > 8) break;
        end = esc;
      }
      if (RunErrorSeen.Text.empty()) flush(end);
      return {};
    }
    if (!RunErrorSeen.Text.empty()) {
      sent = all.size();
      return "the system did not come back to its prompt after the run-time error";
    }
    flush(all.size());
    const int c = input();
    if (c < 0) {
      InputEnded = true;
      return {};
    }
    session_->Type(std::string(1, char(c == '\n' ? '\r' : c)));
  }
}

}  // namespace pascal
