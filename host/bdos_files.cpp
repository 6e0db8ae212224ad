#include "host/bdos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/host_texts.h"

namespace {

using namespace folder_disc;

// FCB bytes.
constexpr int FcbDr = 0, FcbName = 1, FcbType = 9, FcbEx = 12, FcbS1 = 13, FcbS2 = 14, FcbRc = 15, FcbMap = 16,
              FcbCr = 32, FcbR0 = 33;
constexpr int RenameNewName = 16 + FcbName;
constexpr uint8_t FreeEntry = 0xE5;
constexpr uint8_t EndOfFileByte = 0x1A;
constexpr int RecordBytes = 128;
// Extents (16 KB each) a file of MaxRecords has; s2 counts them by 32.
constexpr uint32_t MaxExtents = MaxRecords / ExtentRecords;

enum : uint8_t { Found = 0x00, NotFound = 0xFF };
// Results of reads and writes.
enum : uint8_t {
  ReadEnd = 1,           // sequential: end of file; random: reading unwritten data
  WriteDirectoryFull = 1,
  WriteDiscFull = 2,
  RandomNoExtent = 4,    // reading an extent that is not there
  RandomPastEnd = 6,     // r2 not 0
};

uint8_t Upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

uint64_t RecordsOf(uint64_t bytes) { return (bytes + RecordBytes - 1) / RecordBytes; }

std::string Hex2(unsigned value) {
  static const char digits[] = "0123456789ABCDEF";
  return {digits[(value >> 4) & 15], digits[value & 15]};
}

// The 11 name bytes of an FCB from offset first, attribute bits off, upper case.
TCpmName NameAt(const std::array<uint8_t, 65536>& m, uint16_t fcb, int first) {
  TCpmName name{};
  for (int k = 0; k < 11; ++k) name[k] = static_cast<char>(Upper(m[uint16_t(fcb + first + k)] & 0x7F));
  return name;
}

// Whether a name from an FCB may be given to a file: CP/M's characters,
// a name of one to eight of them (blanks only after it), a type of up to
// three (blanks only after it), no '?'.
bool MadeNameValid(const TCpmName& name) {
  auto field = [&](int from, int width, bool needed) {
    int k = 0;
    while (k < width && name[from + k] != ' ') {
      if (!IsCpmNameCharacter(static_cast<uint8_t>(name[from + k]))) return false;
      ++k;
    }
    if (needed && k == 0) return false;
    for (; k < width; ++k)
      if (name[from + k] != ' ') return false;
    return true;
  };
  return field(0, 8, true) && field(8, 3, false);
}

// A name of an FCB (with '?' and lower case letters maybe) against a file's.
bool Matches(const uint8_t* pattern, const TCpmName& name) {
  for (int k = 0; k < 11; ++k) {
    const uint8_t p = Upper(pattern[k] & 0x7F);
    if (p != '?' && p != static_cast<uint8_t>(name[k])) return false;
  }
  return true;
}

// The sequential position an FCB holds: its extent (s2 * 32 + ex).
uint32_t ExtentOf(const std::array<uint8_t, 65536>& m, uint16_t fcb) {
  return uint32_t(m[uint16_t(fcb + FcbS2)] & 0x0F) * 32 + (m[uint16_t(fcb + FcbEx)] & 0x1F);
}

// "A:NAME.TYP" from an FCB's bytes, as they are ('?' included); bytes that
// are no printable character show as '.'.
std::string FcbText(const std::array<uint8_t, 65536>& m, uint16_t fcb, int first, int drive) {
  std::string text;
  text += drive >= 0 && drive < CpmDriveCount ? char('A' + drive) : '?';
  text += ':';
  auto field = [&](int from, int width) {
    std::string part;
    for (int k = 0; k < width; ++k) {
      const uint8_t c = m[uint16_t(fcb + first + from + k)] & 0x7F;
      part += c >= ' ' && c < 0x7F ? char(c) : '.';
    }
    while (!part.empty() && part.back() == ' ') part.pop_back();
    return part;
  };
  text += field(0, 8);
  const std::string type = field(8, 3);
  if (!type.empty()) text += "." + type;
  return text;
}

std::string DriveText(int drive) { return std::string(1, char('A' + drive)) + ":"; }

}  // namespace

std::string BdosErrorText(TBdosError error) {
  switch (error) {
    case TBdosError::ReadOnlyDisc: return "R/O";
    case TBdosError::ReadOnlyFile: return "File R/O";
    case TBdosError::Select: return "Select";
    case TBdosError::None: break;
  }
  return {};
}

namespace {

}  // namespace

// ---- names ---------------------------------------------------------------------------

bool ParseFolderText(std::string_view text, TFolderDrive& folder) {
  const bool readOnly = text.size() >= 3 && text.substr(text.size() - 3) == ":ro";
  if (readOnly) text.remove_suffix(3);
  if (text.empty()) return false;
  folder.Path = std::string(text);
  folder.ReadOnly = readOnly;
  return true;
}

int FolderDriveOfLetter(char letter) {
  if (letter >= 'a' && letter <= 'p') return letter - 'a';
  if (letter >= 'A' && letter <= 'P') return letter - 'A';
  return -1;
}

bool IsCpmNameCharacter(uint8_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

bool CpmNameOfHostName(std::string_view host, TCpmName& name) {
  const size_t dot = host.find('.');
  const std::string_view base = host.substr(0, dot);
  const std::string_view type = dot == std::string_view::npos ? std::string_view() : host.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos && (type.empty() || type.size() > 3)) return false;
  TCpmName made;
  made.fill(' ');
  for (size_t k = 0; k < base.size(); ++k) made[k] = static_cast<char>(Upper(static_cast<uint8_t>(base[k])));
  for (size_t k = 0; k < type.size(); ++k) made[8 + k] = static_cast<char>(Upper(static_cast<uint8_t>(type[k])));
  // Every character of the host name (a blank among them would be taken
  // for the padding) must be one of CP/M's.
  for (size_t k = 0; k < base.size(); ++k)
    if (!IsCpmNameCharacter(static_cast<uint8_t>(made[k]))) return false;
  for (size_t k = 0; k < type.size(); ++k)
    if (!IsCpmNameCharacter(static_cast<uint8_t>(made[8 + k]))) return false;
  name = made;
  return true;
}

std::string HostNameOfCpmName(const TCpmName& name) {
  std::string host;
  for (int k = 0; k < 8 && name[k] != ' '; ++k) host += Lower(name[k]);
  if (name[8] != ' ') {
    host += '.';
    for (int k = 8; k < 11 && name[k] != ' '; ++k) host += Lower(name[k]);
  }
  return host;
}

std::string CpmNameText(const TCpmName& name) {
  std::string text;
  for (int k = 0; k < 8 && name[k] != ' '; ++k) text += name[k];
  if (name[8] != ' ') {
    text += '.';
    for (int k = 8; k < 11 && name[k] != ' '; ++k) text += name[k];
  }
  return text;
}

// ---- signals -------------------------------------------------------------------------

namespace {

constexpr int CaughtSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
constexpr size_t CaughtCount = sizeof CaughtSignals / sizeof CaughtSignals[0];
struct sigaction gBefore[CaughtCount];
TBdosFiles* gCatching = nullptr;
volatile sig_atomic_t gPendingSignal = 0;

// What the signal did before it was caught here: its handler (the
// terminal's, which puts the terminal back and raises it again), or the
// default, ending the process as the signal would have.
void PassSignalOn(int signal) {
  for (size_t k = 0; k < CaughtCount; ++k) {
    if (CaughtSignals[k] != signal) continue;
    sigaction(signal, &gBefore[k], nullptr);
    if (gBefore[k].sa_handler != SIG_DFL && gBefore[k].sa_handler != SIG_IGN && !(gBefore[k].sa_flags & SA_SIGINFO)) {
      gBefore[k].sa_handler(signal);
      return;
    }
  }
  ::signal(signal, SIG_DFL);
  raise(signal);
}

}  // namespace

void FlushFilesOnSignal(int signal) {
  TBdosFiles* files = gCatching;
  // In the middle of a call the call's end writes the files and passes the
  // signal on.
  if (files && files->Busy_) {
    gPendingSignal = signal;
    return;
  }
  if (files) files->FlushForSignal();
  PassSignalOn(signal);
}

// Marks the object busy for a signal while it changes what it keeps; a
// signal that came meanwhile is passed on at the end, the files written.
struct TBusy {
  TBdosFiles& Files;
  explicit TBusy(TBdosFiles& files) : Files(files) { Files.Busy_ = Files.Busy_ + 1; }
  ~TBusy() {
    Files.Busy_ = Files.Busy_ - 1;
    if (Files.Busy_ != 0 || gPendingSignal == 0 || gCatching != &Files) return;
    const int signal = gPendingSignal;
    gPendingSignal = 0;
    Files.FlushForSignal();
    PassSignalOn(signal);
  }
};

void TBdosFiles::FlushOnFatalSignals() {
  if (CatchesSignals_) return;
  CatchesSignals_ = true;
  gCatching = this;
  for (size_t k = 0; k < CaughtCount; ++k) {
    struct sigaction now {};
    sigaction(CaughtSignals[k], nullptr, &gBefore[k]);
    // A signal the shell told us to ignore (nohup) stays ignored.
    if (gBefore[k].sa_handler == SIG_IGN) continue;
    now.sa_handler = FlushFilesOnSignal;
    now.sa_flags = SA_RESTART;
    sigemptyset(&now.sa_mask);
    for (int s : CaughtSignals) sigaddset(&now.sa_mask, s);
    sigaction(CaughtSignals[k], &now, nullptr);
  }
}

void TBdosFiles::FlushForSignal() {
  // Only system calls that are safe in a signal handler, and no memory
  // taken or given back.
  for (TOpenFile& f : Open_) {
    if (f.DirtyTo <= f.DirtyFrom || f.Fd < 0) continue;
    size_t done = f.DirtyFrom;
    while (done < f.DirtyTo) {
      const ssize_t put = ::pwrite(f.Fd, f.Window.data() + done, f.DirtyTo - done, off_t(f.WindowAt + done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) break;
      done += size_t(put);
    }
    f.DirtyFrom = f.DirtyTo = 0;
  }
}

// ---- drives, folders and host files --------------------------------------------------

TBdosFiles::~TBdosFiles() {
  CloseFiles();
  if (CatchesSignals_ && gCatching == this) {
    gCatching = nullptr;
    for (size_t k = 0; k < CaughtCount; ++k)
      if (gBefore[k].sa_handler != SIG_IGN) sigaction(CaughtSignals[k], &gBefore[k], nullptr);
  }
}

bool TBdosFiles::Attached() const {
  for (const TFolderDrive& f : Folders)
    if (f.Attached()) return true;
  return false;
}

void TBdosFiles::Start() {
  CloseFiles();
  CurrentDrive = 0;
  User = 0;
  Dma = 0x0080;
  ProtectVector = 0;
  LoginVector = Folders[0].Attached() ? 1 : 0;
  Search_ = TSearch{};
  Attributes_.clear();
  Said_.clear();
}

void TBdosFiles::CloseFiles() {
  TBusy busy(*this);
  while (!Open_.empty()) CloseEntry(Open_.size() - 1);
  // A drive may get another folder: its names are listed anew.
  for (auto& drive : Names_)
    for (TFolderNames& names : drive) names = TFolderNames{};
}

bool TBdosFiles::Flush() {
  TBusy busy(*this);
  return FlushAll();
}

bool TBdosFiles::FlushAll() {
  bool all = true;
  for (TOpenFile& f : Open_)
    if (!FlushFile(f)) all = false;
  return all;
}

std::string TBdosFiles::UserFolder(int drive, int user) const {
  const std::string& folder = Folders[drive].Path;
  return user == 0 ? folder : Join(folder, std::to_string(user));
}

void TBdosFiles::Debug(const std::string& line) {
  if (DebugLine) DebugLine(host_text::BdosDebug + line);
}

void TBdosFiles::DebugOnce(const std::string& key, const std::string& line) {
  if (Said_[key]) return;
  Said_[key] = true;
  Debug(line);
}

void TBdosFiles::WriteMemory(TMemory& m, uint16_t address, uint8_t value) {
  if (!MemoryWritten_) {
    MemoryWritten_ = true;
    if (BeforeMemoryWrite) BeforeMemoryWrite();
  }
  m[address] = value;
}

int TBdosFiles::FcbDrive(uint8_t dr) {
  const int code = dr & 0x1F;
  // 0 (and 31) keep the current drive, as CP/M's select does.
  const int drive = code == 0 || code == 31 ? CurrentDrive : code - 1;
  if (drive < CpmDriveCount && Folders[drive].Attached()) LoginVector = uint16_t(LoginVector | (1u << drive));
  return drive;
}

bool TBdosFiles::DriveUsable(int drive) {
  if (drive >= 0 && drive < CpmDriveCount && Folders[drive].Attached()) return true;
  if (drive >= 0 && drive < CpmDriveCount && (ImageDrives & (1u << drive))) {
    DebugOnce("image" + DriveText(drive), host_text::DrivePart + DriveText(drive) + host_text::BdosImageDrive);
    return false;
  }
  // Nothing there: CP/M's "Bdos Err On C: Select", which ends the program
  // (a program told FFh goes on with the drive it had, and would take that
  // drive's files for these).
  DebugOnce("none" + std::to_string(drive), host_text::DrivePart + DriveText(drive) + host_text::BdosNoDrive);
  if (Result_ && Result_->Error == TBdosError::None) {
    Result_->Error = TBdosError::Select;
    Result_->ErrorDrive = drive;
  }
  return false;
}

bool TBdosFiles::DriveReadOnly(int drive) const {
  return Folders[drive].ReadOnly || (ProtectVector & (1u << drive)) != 0;
}

int TBdosFiles::OpenUserFolder(int drive, int user, bool make, std::string& path) {
  path = UserFolder(drive, user);
  const int top = ::open(Folders[drive].Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0 || user == 0) return top;
  const std::string sub = std::to_string(user);
  int fd = ::openat(top, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && make) {
    // User N's subfolder is made with its first file.
    if (::mkdirat(top, sub.c_str(), 0777) == 0 || errno == EEXIST)
      fd = ::openat(top, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  const int e = errno;
  ::close(top);
  if (fd < 0 && (e == ELOOP || e == ENOTDIR)) {
    // A link (or a file) named N is no user's folder: nothing of user N is
    // looked for, made or deleted through it.
    DebugOnce("notfolder" + path, DriveText(drive) + " user " + sub + host_text::BdosNotAFolder + path);
    errno = ENOTDIR;
    return -1;
  }
  errno = e;
  return fd;
}

namespace {

int64_t Nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// A folder changed this close to its listing may change again within the
// same tick of the clock its times come from, unseen.
constexpr int64_t RecentChangeNs = 50'000'000;

struct TFd {
  int Fd;
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
};

}  // namespace

const TBdosFiles::TFolderNames* TBdosFiles::FolderNames(int drive, int user, int folder, bool again) {
  TFolderNames& names = Names_[drive][user];
  struct stat info {};
  if (fstat(folder, &info) != 0) return nullptr;
  if (!again && names.Listed && !names.Recent && names.Device == uint64_t(info.st_dev) &&
      names.Inode == uint64_t(info.st_ino) && names.Modified == Nanoseconds(info.st_mtim) &&
      names.Changed == Nanoseconds(info.st_ctim))
    return &names;
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  const int copy = ::dup(folder);
  if (copy < 0) return nullptr;
  DIR* dir = fdopendir(copy);
  if (!dir) {
    const int e = errno;
    ::close(copy);
    errno = e;
    return nullptr;
  }
  rewinddir(dir);
  ++FolderListings_;
  std::vector<std::pair<TCpmName, std::string>> found;
  while (const dirent* entry = readdir(dir)) {
    TCpmName name;
    if (!CpmNameOfHostName(entry->d_name, name)) continue;
    // Regular files only: never a link (whatever it points to), a folder
    // or a device.
    if (entry->d_type != DT_REG) {
      if (entry->d_type != DT_UNKNOWN) continue;
      struct stat file {};
      if (fstatat(folder, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file.st_mode)) continue;
    }
    found.emplace_back(name, entry->d_name);
  }
  closedir(dir);
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
              found.end());
  names.Names = std::move(found);
  names.Listed = true;
  names.Device = uint64_t(info.st_dev);
  names.Inode = uint64_t(info.st_ino);
  names.Modified = Nanoseconds(info.st_mtim);
  names.Changed = Nanoseconds(info.st_ctim);
  names.Recent = std::max(names.Modified, names.Changed) + RecentChangeNs > Nanoseconds(now);
  return &names;
}

int TBdosFiles::ListFolder(int drive, int user, const uint8_t* pattern, std::vector<TFolderFile>& files) {
  files.clear();
  std::string path;
  TFd folder{OpenUserFolder(drive, user, false, path)};
  if (folder.Fd < 0) return errno != 0 ? errno : EIO;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const TFolderNames* names = FolderNames(drive, user, folder.Fd, attempt > 0);
    if (!names) return errno != 0 ? errno : EIO;
    files.clear();
    bool stale = false;
    // An exact name is looked for, not gone through.
    bool exact = pattern != nullptr;
    TCpmName wanted{};
    for (int k = 0; exact && k < 11; ++k) {
      wanted[k] = static_cast<char>(Upper(pattern[k] & 0x7F));
      if (wanted[k] == '?') exact = false;
    }
    auto from = names->Names.begin(), to = names->Names.end();
    if (exact) {
      from = std::lower_bound(from, to, wanted, [](const auto& a, const TCpmName& b) { return a.first < b; });
      to = from != names->Names.end() && from->first == wanted ? from + 1 : from;
    }
    for (auto it = from; it != to; ++it) {
      if (pattern && !Matches(pattern, it->first)) continue;
      struct stat info {};
      if (fstatat(folder.Fd, it->second.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
        stale = true;  // gone or replaced since the listing
        continue;
      }
      TFolderFile file;
      file.Name = it->first;
      file.Host = it->second;
      file.Size = static_cast<uint64_t>(info.st_size);
      file.ReadOnly = (info.st_mode & S_IWUSR) == 0;
      files.push_back(std::move(file));
    }
    // A file gone or replaced since the listing: looked for again in a
    // fresh one.
    if (!stale) break;
  }
  return 0;
}

bool TBdosFiles::FindFile(int drive, int user, const TCpmName& name, TFolderFile& file) {
  std::vector<TFolderFile> files;
  uint8_t pattern[11];
  std::memcpy(pattern, name.data(), 11);
  if (ListFolder(drive, user, pattern, files) != 0 || files.empty()) return false;
  file = files.front();
  return true;
}

void TBdosFiles::ShownNames(int drive, int user, std::vector<TCpmName>& names) {
  names.clear();
  std::vector<std::array<uint8_t, 32>> entries;
  ReadDirectory(drive, entries);
  for (const auto& entry : entries) {
    if (entry[0] != user) continue;
    TCpmName name;
    for (int k = 0; k < 11; ++k) name[k] = static_cast<char>(entry[1 + k] & 0x7F);
    if (names.empty() || names.back() != name) names.push_back(name);
  }
}

int TBdosFiles::FilesForCall(int drive, int user, const uint8_t* pattern, std::vector<TFolderFile>& files) {
  const int error = ListFolder(drive, user, pattern, files);
  bool wild = false;
  for (int k = 0; k < 11; ++k)
    if ((pattern[k] & 0x7F) == '?') wild = true;
  if (error != 0 || !wild || files.empty()) return error;
  // A CP/M program acts on what its directory shows: in a folder of more
  // files than that, a '?' reaches no file beyond the directory's end.
  std::vector<TCpmName> shown;
  ShownNames(drive, user, shown);
  files.erase(std::remove_if(files.begin(), files.end(),
                             [&](const TFolderFile& f) {
                               return !std::binary_search(shown.begin(), shown.end(), f.Name);
                             }),
              files.end());
  return 0;
}

bool TBdosFiles::CloseEntry(size_t index) {
  const bool written = FlushFile(Open_[index]);
  ::close(Open_[index].Fd);
  Open_.erase(Open_.begin() + static_cast<std::ptrdiff_t>(index));
  return written;
}

bool TBdosFiles::CloseHostFile(int drive, int user, const TCpmName& name) {
  bool written = true;
  for (size_t k = Open_.size(); k-- > 0;)
    if (Open_[k].Drive == drive && Open_[k].User == user && Open_[k].Name == name && !CloseEntry(k)) written = false;
  return written;
}

bool TBdosFiles::FlushFile(TOpenFile& f) {
  if (f.DirtyTo <= f.DirtyFrom) return true;
  const uint64_t at = f.WindowAt + f.DirtyFrom;
  const size_t bytes = f.DirtyTo - f.DirtyFrom;
  f.DirtyFrom = f.DirtyTo = 0;
  const std::string what = "write " + DriveText(f.Drive) + CpmNameText(f.Name);
  struct stat info {};
  if (fstat(f.Fd, &info) != 0) {
    Debug(what + host_text::BdosHostError + f.Path + ": " + std::strerror(errno));
    f.Size = f.HostSize;
    f.WindowAt = UINT64_MAX;
    return false;
  }
  // Deleted or renamed behind the program's back (its folder gone, say):
  // what would be written there is lost to everybody.
  if (info.st_nlink == 0) {
    Debug(what + host_text::BdosGone);
    f.Size = f.HostSize = uint64_t(info.st_size);
    f.WindowAt = UINT64_MAX;
    return false;
  }
  // The host may take part (a full disc): the rest is tried again, for the
  // host's own reason when it fails.
  size_t done = 0;
  int e = 0;
  while (done < bytes) {
    const ssize_t put = ::pwrite(f.Fd, f.Window.data() + (at - f.WindowAt) + done, bytes - done, off_t(at + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      e = put < 0 ? errno : ENOSPC;
      break;
    }
    done += size_t(put);
  }
  if (done == bytes) {
    f.HostSize = std::max<uint64_t>(f.HostSize, at + bytes);
    return true;
  }
  // What the host took in part lengthened the file: it is cut back to the
  // length it had, so the file holds no part of what was lost.
  if (at + done > uint64_t(info.st_size) && ::ftruncate(f.Fd, info.st_size) != 0)
    Debug(what + host_text::BdosHostError + f.Path + ": " + std::strerror(errno));
  Debug(what + host_text::BdosHostError + f.Path + ": " + std::strerror(e));
  f.Size = f.HostSize = uint64_t(info.st_size);
  f.WindowAt = UINT64_MAX;
  return false;
}

bool TBdosFiles::MoveWindow(TOpenFile& f, uint64_t at, uint8_t& code) {
  const uint64_t start = at - at % WindowBytes;
  if (f.WindowAt == start) return true;
  if (!FlushFile(f)) {
    code = WriteDiscFull;
    return false;
  }
  f.Window.assign(WindowBytes, 0);
  f.WindowAt = UINT64_MAX;
  size_t got = 0;
  while (start + got < f.HostSize && got < WindowBytes) {
    const ssize_t n = ::pread(f.Fd, f.Window.data() + got, WindowBytes - got, off_t(start + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Debug("read " + DriveText(f.Drive) + CpmNameText(f.Name) + host_text::BdosHostError + f.Path + ": " +
            std::strerror(errno));
      std::fill(f.Window.begin(), f.Window.end(), 0);
      code = ReadEnd;
      return false;
    }
    if (n == 0) break;  // shorter than it was: the rest reads as zeros
    got += size_t(n);
  }
  f.WindowAt = start;
  return true;
}

TBdosFiles::TOpenFile* TBdosFiles::OpenHostFile(int drive, int user, const TCpmName& name, bool forWriting,
                                                int& hostError, std::string& path) {
  hostError = 0;
  for (size_t k = 0; k < Open_.size(); ++k) {
    TOpenFile& f = Open_[k];
    if (f.Drive != drive || f.User != user || f.Name != name) continue;
    if (!forWriting || f.Writable) {
      f.LastUse = ++UseClock_;
      path = f.Path;
      return &f;
    }
    CloseEntry(k);
    break;
  }
  TFolderFile file;
  if (!FindFile(drive, user, name, file)) return nullptr;
  std::string folderPath;
  TFd folder{OpenUserFolder(drive, user, false, folderPath)};
  path = Join(folderPath, file.Host);
  if (folder.Fd < 0) {
    hostError = errno != 0 ? errno : EIO;
    return nullptr;
  }
  const bool writable = forWriting && !file.ReadOnly && !DriveReadOnly(drive);
  // Never through a link, never waiting on a FIFO put there meanwhile.
  const int fd = ::openat(folder.Fd, file.Host.c_str(),
                          (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    hostError = fd < 0 ? (errno == ELOOP ? 0 : errno != 0 ? errno : EIO) : 0;
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  // The least recently used file makes room: a program that opens a
  // hundred files and never closes one holds no more host files than this.
  if (Open_.size() >= MaxOpenFiles) {
    size_t oldest = 0;
    for (size_t k = 1; k < Open_.size(); ++k)
      if (Open_[k].LastUse < Open_[oldest].LastUse) oldest = k;
    CloseEntry(oldest);
  }
  TOpenFile f;
  f.Fd = fd;
  f.Drive = drive;
  f.User = user;
  f.Name = name;
  f.Path = path;
  f.Writable = writable;
  f.LastUse = ++UseClock_;
  f.Size = f.HostSize = uint64_t(info.st_size);
  Open_.push_back(std::move(f));
  return &Open_.back();
}

uint8_t TBdosFiles::Attributes(int drive, int user, const TCpmName& name) const {
  const auto it = Attributes_.find(DriveText(drive) + std::to_string(user) + ":" + std::string(name.data(), 11));
  return it == Attributes_.end() ? 0 : it->second;
}

void TBdosFiles::MakeEntry(const TFolderFile& file, int drive, int user, uint32_t extent, uint32_t& nextBlock,
                           uint8_t* entry) const {
  const uint8_t attributes = Attributes(drive, user, file.Name);
  entry[0] = static_cast<uint8_t>(user);
  for (int k = 0; k < 11; ++k) entry[1 + k] = static_cast<uint8_t>(file.Name[k]);
  for (int k = 0; k < 4; ++k)
    if (attributes & (1u << k)) entry[1 + k] |= 0x80;
  if (file.ReadOnly) entry[FcbType] |= 0x80;
  if (attributes & 0x10) entry[FcbType + 1] |= 0x80;
  if (attributes & 0x20) entry[FcbType + 2] |= 0x80;
  entry[FcbEx] = static_cast<uint8_t>(extent & 0x1F);
  entry[FcbS1] = 0;
  entry[FcbS2] = static_cast<uint8_t>(extent >> 5);
  const uint64_t records = RecordsOf(file.Size);
  const uint64_t first = uint64_t(extent) * ExtentRecords;
  const uint64_t rc = records > first ? std::min<uint64_t>(records - first, ExtentRecords) : 0;
  entry[FcbRc] = static_cast<uint8_t>(rc);
  // Two bytes a block number (the disc has more than 256 blocks); blocks
  // numbered as they come, which is all CP/M's own programs look at.
  const uint32_t blocks = static_cast<uint32_t>((rc + BlockRecords - 1) / BlockRecords);
  for (uint32_t k = 0; k < 8; ++k) {
    uint32_t block = 0;
    if (k < blocks) {
      block = DirectoryBlocks + nextBlock % uint32_t(Blocks - DirectoryBlocks);
      ++nextBlock;
    }
    entry[FcbMap + 2 * k] = static_cast<uint8_t>(block);
    entry[FcbMap + 2 * k + 1] = static_cast<uint8_t>(block >> 8);
  }
}

void TBdosFiles::ReadDirectory(int drive, std::vector<std::array<uint8_t, 32>>& entries) {
  entries.clear();
  uint32_t nextBlock = 0;
  bool full = false;
  for (int user = 0; user < 32 && !full; ++user) {
    std::vector<TFolderFile> files;
    if (ListFolder(drive, user, nullptr, files) != 0) continue;
    for (const TFolderFile& file : files) {
      const uint64_t records = std::min<uint64_t>(RecordsOf(file.Size), MaxRecords);
      const uint32_t extents = std::max<uint32_t>(1, static_cast<uint32_t>((records + ExtentRecords - 1) / ExtentRecords));
      for (uint32_t e = 0; e < extents; ++e) {
        if (entries.size() >= size_t(DirectoryEntries)) {
          full = true;
          break;
        }
        std::array<uint8_t, 32> entry{};
        MakeEntry(file, drive, user, e, nextBlock, entry.data());
        entries.push_back(entry);
      }
      if (full) break;
    }
  }
  if (full) DebugOnce("full" + DriveText(drive), host_text::DrivePart + DriveText(drive) + host_text::BdosFolderFull);
  std::array<uint8_t, 32> free;
  free.fill(FreeEntry);
  entries.resize(DirectoryEntries, free);
}

// ---- the functions -------------------------------------------------------------------

TBdosResult TBdosFiles::Call(uint8_t function, uint16_t de, TMemory& m) {
  TBusy busy(*this);
  // Every call but the transfers sees the files as the host has them, as
  // does any other process from then on: what waits is written first (a
  // close writes its own file, and says when that fails).
  if (function == 15 || (function >= 17 && function <= 19) || function == 22 || function == 23 || function == 30 ||
      function == 35)
    FlushAll();
  TBdosResult result;
  Result_ = &result;
  struct TClear {
    TBdosResult*& Pointer;
    ~TClear() { Pointer = nullptr; }
  } clear{Result_};
  MemoryWritten_ = false;
  const uint8_t e = static_cast<uint8_t>(de);
  const uint16_t fcb = de;
  // The file call's line, begun before the call changes the FCB.
  const bool fileCall = (function >= 15 && function <= 23) || function == 30 || (function >= 33 && function <= 36) ||
                        function == 40;
  std::string line;
  if (CallLine && fileCall) {
    static const char* const names[] = {
        "open",        "close",       "search first",   "search next", "delete",       "read",
        "write",       "make",        "rename",         nullptr,       nullptr,        nullptr,
        nullptr,       nullptr,       nullptr,          "set attributes", nullptr,     nullptr,
        "read random", "write random", "file size",     "set random record", nullptr,   nullptr,
        nullptr,       "write random with zero fill"};
    line = host_text::FileCallPrefix + std::to_string(function) + " " + names[function - 15];
    if (function != 18) {
      const uint8_t dr = m[fcb];
      const int code = dr & 0x1F;
      const int drive = dr == '?' ? CurrentDrive : code == 0 || code == 31 ? CurrentDrive : code - 1;
      line += " " + (function == 17 && dr == '?' ? std::string("?:") + FcbText(m, fcb, FcbName, 0).substr(2)
                                                 : FcbText(m, fcb, FcbName, drive));
      if (function == 23) line += host_text::FileCallRenameTo + FcbText(m, fcb, RenameNewName, drive).substr(2);
      if (function == 20 || function == 21) {
        const uint32_t record = ExtentOf(m, fcb) * ExtentRecords + m[uint16_t(fcb + FcbCr)];
        line += host_text::FileCallRecord + std::to_string(record);
      }
      if (function == 33 || function == 34 || function == 40) {
        const uint32_t record = m[uint16_t(fcb + FcbR0)] | uint32_t(m[uint16_t(fcb + FcbR0 + 1)]) << 8 |
                                uint32_t(m[uint16_t(fcb + FcbR0 + 2)]) << 16;
        line += host_text::FileCallRecord + std::to_string(record);
      }
    }
  }

  uint8_t a = 0;
  switch (function) {
    case 12:  // version: CP/M 2.2
      result.HL = 0x0022;
      return result;
    case 13:  // reset the disc system
      CloseFiles();
      ProtectVector = 0;
      LoginVector = 0;
      CurrentDrive = 0;
      Dma = 0x0080;
      if (Folders[0].Attached()) LoginVector = 1;
      break;
    case 14:  // select a drive
      if (e < CpmDriveCount && Folders[e].Attached()) {
        CurrentDrive = e;
        LoginVector = uint16_t(LoginVector | (1u << e));
      } else {
        DriveUsable(e);
        a = NotFound;
      }
      break;
    case 15: a = OpenFile(m, fcb); break;
    case 16: a = CloseFile(m, fcb); break;
    case 17: a = SearchFirst(m, fcb); break;
    case 18: a = SearchNext(m); break;
    case 19: a = DeleteFile(m, fcb, result); break;
    case 20: a = ReadSequential(m, fcb); break;
    case 21: a = WriteSequential(m, fcb, result); break;
    case 22: a = MakeFile(m, fcb, result); break;
    case 23: a = RenameFile(m, fcb, result); break;
    case 24: result.HL = LoginVector; return result;
    case 25: a = static_cast<uint8_t>(CurrentDrive); break;
    case 26: Dma = de; break;
    case 27:
      PutAllocationVector(m);
      result.HL = FolderAlvAddress;
      return result;
    case 28: ProtectVector = uint16_t(ProtectVector | (1u << CurrentDrive)); break;
    case 29: {
      uint16_t vector = ProtectVector;
      for (int d = 0; d < CpmDriveCount; ++d)
        if (Folders[d].Attached() && Folders[d].ReadOnly) vector = uint16_t(vector | (1u << d));
      result.HL = vector;
      return result;
    }
    case 30: a = SetAttributes(m, fcb, result); break;
    case 31:
      PutDiscParameters(m);
      result.HL = FolderDpbAddress;
      return result;
    case 32:
      if (e == 0xFF) a = static_cast<uint8_t>(User);
      else User = e & 0x1F;
      break;
    case 33: a = ReadRandom(m, fcb); break;
    case 34: a = WriteRandom(m, fcb, false, result); break;
    case 35: a = FileSize(m, fcb); break;
    case 36: SetRandomRecord(m, fcb); break;
    case 37:  // reset drives: logged out, and writable again unless attached read-only
      LoginVector = uint16_t(LoginVector & ~de);
      ProtectVector = uint16_t(ProtectVector & ~de);
      break;
    case 38:
    case 39:  // MP/M's: nothing in CP/M 2.2
      break;
    case 40: a = WriteRandom(m, fcb, true, result); break;
    default:  // not CP/M 2.2's: some programs call 45 or 60 without asking the version
      DebugOnce("function" + std::to_string(function), host_text::BdosNotCpm22 + std::to_string(function) +
                                                           host_text::BdosNotCpm222);
      result.HL = 0xFFFF;
      return result;
  }
  result.HL = a;
  if (CallLine && fileCall) {
    if ((function == 17 || function == 18) && a != NotFound) {
      const uint16_t entry = uint16_t(Dma + 32 * a);
      line += host_text::FileCallFound + (m[entry] == FreeEntry ? std::string("(free)") : FcbText(m, entry, 1, -1).substr(2));
    }
    if (result.Error == TBdosError::None) line += host_text::FileCallResult + Hex2(a);
    else line += host_text::FileCallResult + BdosErrorText(result.Error);
    CallLine(line);
  }
  return result;
}

uint8_t TBdosFiles::OpenFile(TMemory& m, uint16_t fcb) {
  WriteMemory(m, uint16_t(fcb + FcbS2), 0);  // open looks at module 0
  const int drive = FcbDrive(m[fcb]);
  if (!DriveUsable(drive)) return NotFound;
  uint8_t pattern[11];
  for (int k = 0; k < 11; ++k) pattern[k] = m[uint16_t(fcb + FcbName + k)];
  std::vector<TFolderFile> files;
  ListFolder(drive, User, pattern, files);
  const uint8_t ex = m[uint16_t(fcb + FcbEx)];
  for (const TFolderFile& file : files) {
    const uint64_t records = std::min<uint64_t>(RecordsOf(file.Size), MaxRecords);
    const uint32_t extents = std::max<uint32_t>(1, static_cast<uint32_t>((records + ExtentRecords - 1) / ExtentRecords));
    const uint32_t extent = ex == '?' ? 0 : ex & 0x1F;
    if (extent >= extents) continue;
    // The directory entry's name (a '?' asked for becomes the file's
    // character) and attributes, the extent's rc and allocation map; ex as
    // the program asked, cr as it was.
    uint8_t entry[32];
    uint32_t block = extent * 8;
    MakeEntry(file, drive, User, extent, block, entry);
    for (int k = FcbName; k < FcbEx; ++k) WriteMemory(m, uint16_t(fcb + k), entry[k]);
    WriteMemory(m, uint16_t(fcb + FcbS1), 0);
    for (int k = FcbRc; k < FcbCr; ++k) WriteMemory(m, uint16_t(fcb + k), entry[k]);
    return Found;
  }
  return NotFound;
}

uint8_t TBdosFiles::CloseFile(TMemory& m, uint16_t fcb) {
  const int drive = FcbDrive(m[fcb]);
  if (!DriveUsable(drive)) return NotFound;
  const TCpmName name = NameAt(m, fcb, FcbName);
  // What waits to be written goes to the host file, which is let go; a
  // read or write after a close opens it again.
  if (!CloseHostFile(drive, User, name)) return NotFound;
  TFolderFile file;
  if (!FindFile(drive, User, name, file)) return NotFound;
  SetExtentFields(m, fcb, static_cast<uint32_t>(std::min<uint64_t>(RecordsOf(file.Size), MaxRecords)));
  return Found;
}

uint8_t TBdosFiles::SearchFirst(TMemory& m, uint16_t fcb) {
  Search_ = TSearch{};
  const uint8_t dr = m[fcb];
  if (dr == '?') {
    Search_.Everything = true;
    Search_.Drive = CurrentDrive;
    LoginVector = uint16_t(LoginVector | (Folders[CurrentDrive].Attached() ? 1u << CurrentDrive : 0));
  } else {
    // Unless every extent is asked for, module 0's.
    if (m[uint16_t(fcb + FcbEx)] != '?') WriteMemory(m, uint16_t(fcb + FcbS2), 0);
    Search_.Drive = FcbDrive(dr);
  }
  if (!DriveUsable(Search_.Drive)) return NotFound;
  Search_.User = User;
  for (int k = 0; k < 15; ++k) Search_.Pattern[k] = m[uint16_t(fcb + k)];
  ReadDirectory(Search_.Drive, Search_.Entries);
  Search_.Active = true;
  return SearchNext(m);
}

uint8_t TBdosFiles::SearchNext(TMemory& m) {
  if (!Search_.Active) return NotFound;
  while (Search_.Next < Search_.Entries.size()) {
    const size_t index = Search_.Next++;
    const std::array<uint8_t, 32>& entry = Search_.Entries[index];
    bool match = Search_.Everything;
    if (!match && entry[0] == Search_.User) {
      TCpmName name;
      for (int k = 0; k < 11; ++k) name[k] = static_cast<char>(entry[1 + k] & 0x7F);
      const uint8_t ex = Search_.Pattern[FcbEx], s2 = Search_.Pattern[FcbS2];
      match = Matches(&Search_.Pattern[FcbName], name) && (ex == '?' || (ex & 0x1F) == entry[FcbEx]) &&
              (s2 == '?' || (s2 & 0x7F) == entry[FcbS2]);
    }
    if (!match) continue;
    // The whole directory record the entry lies in, as CP/M reads it.
    const size_t first = index & ~size_t(3);
    for (size_t k = 0; k < 4; ++k)
      for (int b = 0; b < 32; ++b)
        WriteMemory(m, uint16_t(Dma + 32 * k + b), Search_.Entries[first + k][b]);
    return static_cast<uint8_t>(index & 3);
  }
  Search_.Active = false;
  return NotFound;
}

uint8_t TBdosFiles::DeleteFile(TMemory& m, uint16_t fcb, TBdosResult& result) {
  const int drive = FcbDrive(m[fcb]);
  if (!DriveUsable(drive)) return NotFound;
  if (DriveReadOnly(drive)) {
    result.Error = TBdosError::ReadOnlyDisc;
    result.ErrorDrive = drive;
    return NotFound;
  }
  uint8_t pattern[11];
  for (int k = 0; k < 11; ++k) pattern[k] = m[uint16_t(fcb + FcbName + k)];
  std::vector<TFolderFile> files;
  FilesForCall(drive, User, pattern, files);
  if (files.empty()) return NotFound;
  // A read-only file among them stops the call before any is deleted.
  for (const TFolderFile& file : files) {
    if (file.ReadOnly) {
      result.Error = TBdosError::ReadOnlyFile;
      result.ErrorDrive = drive;
      return NotFound;
    }
  }
  std::string folderPath;
  TFd folder{OpenUserFolder(drive, User, false, folderPath)};
  if (folder.Fd < 0) return NotFound;
  bool deleted = false;
  for (const TFolderFile& file : files) {
    CloseHostFile(drive, User, file.Name);
    const std::string path = Join(folderPath, file.Host);
    if (::unlinkat(folder.Fd, file.Host.c_str(), 0) != 0) {
      Debug("delete " + DriveText(drive) + CpmNameText(file.Name) + host_text::BdosHostError + path + ": " +
            std::strerror(errno));
      continue;
    }
    Attributes_.erase(DriveText(drive) + std::to_string(User) + ":" + std::string(file.Name.data(), 11));
    deleted = true;
  }
  return deleted ? Found : NotFound;
}

void TBdosFiles::SetExtentFields(TMemory& m, uint16_t fcb, uint32_t fileRecords) {
  const uint32_t extent = ExtentOf(m, fcb);
  const uint64_t first = uint64_t(extent) * ExtentRecords;
  const uint32_t rc = fileRecords > first ? static_cast<uint32_t>(std::min<uint64_t>(fileRecords - first, ExtentRecords)) : 0;
  WriteMemory(m, uint16_t(fcb + FcbRc), static_cast<uint8_t>(rc));
  const uint32_t blocks = (rc + BlockRecords - 1) / BlockRecords;
  for (uint32_t k = 0; k < 8; ++k) {
    const uint32_t block = k < blocks ? DirectoryBlocks + (extent * 8 + k) % uint32_t(Blocks - DirectoryBlocks) : 0;
    WriteMemory(m, uint16_t(fcb + FcbMap + 2 * k), static_cast<uint8_t>(block));
    WriteMemory(m, uint16_t(fcb + FcbMap + 2 * k + 1), static_cast<uint8_t>(block >> 8));
  }
}

uint8_t TBdosFiles::ReadRecord(TMemory& m, uint16_t fcb, int drive, uint32_t record, TOpenFile* file) {
  const TCpmName name = NameAt(m, fcb, FcbName);
  int error = 0;
  std::string path;
  if (!file) file = OpenHostFile(drive, User, name, false, error, path);
  if (!file) {
    const std::string what = "read " + DriveText(drive) + CpmNameText(name) + host_text::FileCallRecord +
                             std::to_string(record);
    if (error == 0) Debug(what + host_text::BdosGone);
    else Debug(what + host_text::BdosHostError + path + ": " + std::strerror(error));
    return ReadEnd;
  }
  const uint64_t at = uint64_t(record) * RecordBytes;
  uint8_t code = 0;
  if (!MoveWindow(*file, at, code)) return ReadEnd;
  const uint8_t* data = file->Window.data() + (at - file->WindowAt);
  // A host file's last record may be short: CP/M text ends in ^Z.
  const uint64_t have = file->Size > at ? std::min<uint64_t>(file->Size - at, RecordBytes) : 0;
  if (!MemoryWritten_) {
    MemoryWritten_ = true;
    if (BeforeMemoryWrite) BeforeMemoryWrite();
  }
  for (int k = 0; k < RecordBytes; ++k) m[uint16_t(Dma + k)] = uint64_t(k) < have ? data[k] : EndOfFileByte;
  return 0;
}

uint8_t TBdosFiles::WriteRecord(TMemory& m, uint16_t fcb, int drive, uint32_t record, TBdosResult& result,
                                uint32_t& fileRecords) {
  const TCpmName name = NameAt(m, fcb, FcbName);
  auto what = [&] {
    return "write " + DriveText(drive) + CpmNameText(name) + host_text::FileCallRecord + std::to_string(record);
  };
  if (record >= MaxRecords) {
    Debug(what() + host_text::BdosTooLarge);
    return WriteDiscFull;
  }
  int error = 0;
  std::string path;
  TOpenFile* file = OpenHostFile(drive, User, name, true, error, path);
  if (!file) {
    if (error == 0) {
      Debug(what() + host_text::BdosGone);
      return WriteDirectoryFull;
    }
    Debug(what() + host_text::BdosHostError + path + ": " + std::strerror(error));
    return WriteDiscFull;
  }
  if (!file->Writable) {
    result.Error = TBdosError::ReadOnlyFile;
    result.ErrorDrive = drive;
    return WriteDiscFull;
  }
  const uint64_t at = uint64_t(record) * RecordBytes;
  // The host's file size limit is known here: a record past it is refused
  // at its write, as the host would refuse it, and the file keeps what it
  // had.
  static const uint64_t limit = [] {
    rlimit l{};
    return getrlimit(RLIMIT_FSIZE, &l) == 0 && l.rlim_cur != RLIM_INFINITY ? uint64_t(l.rlim_cur) : UINT64_MAX;
  }();
  if (at + RecordBytes > limit && at + RecordBytes > file->Size) {
    Debug(what() + host_text::BdosHostError + file->Path + ": " + std::strerror(EFBIG));
    return WriteDiscFull;
  }
  uint8_t code = 0;
  if (!MoveWindow(*file, at, code)) return WriteDiscFull;
  const size_t offset = size_t(at - file->WindowAt);
  for (int k = 0; k < RecordBytes; ++k) file->Window[offset + size_t(k)] = m[uint16_t(Dma + k)];
  if (file->DirtyTo <= file->DirtyFrom) {
    file->DirtyFrom = offset;
    file->DirtyTo = offset + RecordBytes;
  } else {
    file->DirtyFrom = std::min(file->DirtyFrom, offset);
    file->DirtyTo = std::max(file->DirtyTo, offset + RecordBytes);
  }
  file->Size = std::max<uint64_t>(file->Size, at + RecordBytes);
  fileRecords = static_cast<uint32_t>(std::min<uint64_t>(RecordsOf(file->Size), MaxRecords));
  return 0;
}

uint8_t TBdosFiles::ReadSequential(TMemory& m, uint16_t fcb) {
  const int drive = FcbDrive(m[fcb]);
  if (!DriveUsable(drive)) return ReadEnd;
  const TCpmName name = NameAt(m, fcb, FcbName);
  int error = 0;
  std::string path;
  TOpenFile* file = OpenHostFile(drive, User, name, false, error, path);
  if (!file) {
    const std::string what = "read " + DriveText(drive) + CpmNameText(name);
    if (error == 0) Debug(what + host_text::BdosGone);
    else Debug(what + host_text::BdosHostError + path + ": " + std::strerror(error));
    return ReadEnd;
  }
  const uint32_t records = static_cast<uint32_t>(std::min<uint64_t>(RecordsOf(file->Size), MaxRecords));
  uint32_t extent = ExtentOf(m, fcb);
  uint32_t cr = m[uint16_t(fcb + FcbCr)];
  if (cr > ExtentRecords) return ReadEnd;
  if (cr == ExtentRecords) {
    // The extent is read to its end: on to the next, which CP/M puts in the
    // FCB whether or not it is there (cr stays 128 when it is not).
    ++extent;
    if (extent >= MaxExtents) return ReadEnd;
    WriteMemory(m, uint16_t(fcb + FcbEx), static_cast<uint8_t>(extent & 0x1F));
    WriteMemory(m, uint16_t(fcb + FcbS2), static_cast<uint8_t>(extent >> 5));
    if (records <= extent * ExtentRecords) {
      SetExtentFields(m, fcb, records);
      return ReadEnd;
    }
    cr = 0;
  }
  const uint32_t record = extent * ExtentRecords + cr;
  if (record >= records) {
    SetExtentFields(m, fcb, records);
    return ReadEnd;
  }
  if (const uint8_t code = ReadRecord(m, fcb, drive, record, file); code != 0) return code;
  WriteMemory(m, uint16_t(fcb + FcbCr), static_cast<uint8_t>(cr + 1));
  SetExtentFields(m, fcb, records);
  return 0;
}

uint8_t TBdosFiles::WriteSequential(TMemory& m, uint16_t fcb, TBdosResult& result) {
  const int drive = FcbDrive(m[fcb]);
  if (!DriveUsable(drive)) return WriteDiscFull;
  if (DriveReadOnly(drive)) {
    result.Error = TBdosError::ReadOnlyDisc;
    result.ErrorDrive = drive;
    return WriteDiscFull;
  }
  // The FCB's own read-only bit (from its open) counts, as in CP/M.
  if (m[uint16_t(fcb + FcbType)] & 0x80) {
    result.Error = TBdosError::ReadOnlyFile;
    result.ErrorDrive = drive;
    return WriteDiscFull;
  }
  uint32_t extent = ExtentOf(m, fcb);
  uint32_t cr = m[uint16_t(fcb + FcbCr)];
  if (cr > ExtentRecords) return WriteDirectoryFull;
  if (cr == ExtentRecords) {
    ++extent;
    cr = 0;
  }
  if (extent >= MaxExtents) {
    Debug("write " + DriveText(drive) + CpmNameText(NameAt(m, fcb, FcbName)) + host_text::BdosTooLarge);
    return WriteDiscFull;
  }
  const uint32_t record = extent * ExtentRecords + cr;
  uint32_t fileRecords = 0;
  if (const uint8_t code = WriteRecord(m, fcb, drive, record, result, fileRecords);
      code != 0 || result.Error != TBdosError::None)
    return code;
  // After the last record of an extent CP/M moves the FCB on to the next.
  ++cr;
  if (cr == ExtentRecords && extent + 1 < MaxExtents) {
    ++extent;
    cr = 0;
  }
  WriteMemory(m, uint16_t(fcb + FcbEx), static_cast<uint8_t>(extent & 0x1F));
  WriteMemory(m, uint16_t(fcb + FcbS2), static_cast<uint8_t>(extent >> 5));
  WriteMemory(m, uint16_t(fcb + FcbCr), static_cast<uint8_t>(cr));
  SetExtentFields(m, fcb, fileRecords);
  return 0;
}

uint8_t TBdosFiles::MakeFile(TMemory& m, uint16_t fcb, TBdosResult& result) {
  WriteMemory(m, uint16_t(fcb + FcbS2), 0);
  const int drive = FcbDrive(m[fcb]);
  if (!DriveUsable(drive)) return NotFound;
  if (DriveReadOnly(drive)) {
    result.Error = TBdosError::ReadOnlyDisc;
    result.ErrorDrive = drive;
    return NotFound;
  }
  const TCpmName name = NameAt(m, fcb, FcbName);
  const std::string what = "make " + FcbText(m, fcb, FcbName, drive);
  if (!MadeNameValid(name)) {
    Debug(what + host_text::BdosBadName);
    return NotFound;
  }
  TFolderFile there;
  if (FindFile(drive, User, name, there)) {
    Debug(what + host_text::BdosMakeExists + " (" + there.Host + ")");
    return NotFound;
  }
  // User N's subfolder is made with its first file.
  std::string folderPath;
  TFd folder{OpenUserFolder(drive, User, true, folderPath)};
  if (folder.Fd < 0) {
    Debug(what + host_text::BdosHostError + folderPath + ": " + std::strerror(errno));
    return NotFound;
  }
  const std::string host = HostNameOfCpmName(name), path = Join(folderPath, host);
  // A name taken by anything (a link included) is refused, never followed.
  const int fd = ::openat(folder.Fd, host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    Debug(what + host_text::BdosHostError + path + ": " + std::strerror(errno));
    return NotFound;
  }
  ::close(fd);
  WriteMemory(m, uint16_t(fcb + FcbS1), 0);
  for (int k = FcbRc; k < FcbCr; ++k) WriteMemory(m, uint16_t(fcb + k), 0);
  return Found;
}

uint8_t TBdosFiles::RenameFile(TMemory& m, uint16_t fcb, TBdosResult& result) {
  const int drive = FcbDrive(m[fcb]);
  if (!DriveUsable(drive)) return NotFound;
  if (DriveReadOnly(drive)) {
    result.Error = TBdosError::ReadOnlyDisc;
    result.ErrorDrive = drive;
    return NotFound;
  }
  const TCpmName newName = NameAt(m, fcb, RenameNewName);
  const std::string what =
      "rename " + FcbText(m, fcb, FcbName, drive) + host_text::FileCallRenameTo + FcbText(m, fcb, RenameNewName, drive).substr(2);
  if (!MadeNameValid(newName)) {
    Debug(what + host_text::BdosBadName);
    return NotFound;
  }
  uint8_t pattern[11];
  for (int k = 0; k < 11; ++k) pattern[k] = m[uint16_t(fcb + FcbName + k)];
  std::vector<TFolderFile> files;
  FilesForCall(drive, User, pattern, files);
  if (files.empty()) return NotFound;
  for (const TFolderFile& file : files) {
    if (file.ReadOnly) {
      result.Error = TBdosError::ReadOnlyFile;
      result.ErrorDrive = drive;
      return NotFound;
    }
  }
  std::string folder;
  TFd dir{OpenUserFolder(drive, User, false, folder)};
  if (dir.Fd < 0) return NotFound;
  bool renamed = false;
  for (const TFolderFile& file : files) {
    if (file.Name == newName) {
      renamed = true;  // onto itself: nothing to do
      continue;
    }
    TFolderFile there;
    if (FindFile(drive, User, newName, there)) {
      Debug(what + host_text::BdosRenameExists + " (" + there.Host + ")");
      continue;
    }
    CloseHostFile(drive, User, file.Name);
    const std::string toHost = HostNameOfCpmName(newName);
    const std::string from = Join(folder, file.Host);
    // Never over a file that came meanwhile: the host refuses to replace one.
    if (::renameat2(dir.Fd, file.Host.c_str(), dir.Fd, toHost.c_str(), RENAME_NOREPLACE) != 0) {
      int e = errno;
      if (e == EINVAL || e == ENOSYS) {
        // A file system that cannot rename without replacing: a second
        // name, then the first one off (link refuses an existing name too).
        if (::linkat(dir.Fd, file.Host.c_str(), dir.Fd, toHost.c_str(), 0) == 0) {
          ::unlinkat(dir.Fd, file.Host.c_str(), 0);
          e = 0;
        } else {
          e = errno;
        }
      }
      if (e != 0) {
        Debug(what + host_text::BdosHostError + from + ": " + std::strerror(e));
        continue;
      }
    }
    const std::string oldKey = DriveText(drive) + std::to_string(User) + ":" + std::string(file.Name.data(), 11);
    if (const auto it = Attributes_.find(oldKey); it != Attributes_.end()) {
      Attributes_[DriveText(drive) + std::to_string(User) + ":" + std::string(newName.data(), 11)] = it->second;
      Attributes_.erase(oldKey);
    }
    renamed = true;
  }
  return renamed ? Found : NotFound;
}

uint8_t TBdosFiles::SetAttributes(TMemory& m, uint16_t fcb, TBdosResult& result) {
  const int drive = FcbDrive(m[fcb]);
  if (!DriveUsable(drive)) return NotFound;
  if (DriveReadOnly(drive)) {
    result.Error = TBdosError::ReadOnlyDisc;
    result.ErrorDrive = drive;
    return NotFound;
  }
  uint8_t pattern[11];
  for (int k = 0; k < 11; ++k) pattern[k] = m[uint16_t(fcb + FcbName + k)];
  std::vector<TFolderFile> files;
  FilesForCall(drive, User, pattern, files);
  if (files.empty()) return NotFound;
  std::string folder;
  TFd dir{OpenUserFolder(drive, User, false, folder)};
  if (dir.Fd < 0) return NotFound;
  const bool readOnly = (m[uint16_t(fcb + FcbType)] & 0x80) != 0;
  uint8_t kept = 0;
  for (int k = 0; k < 4; ++k)
    if (m[uint16_t(fcb + FcbName + k)] & 0x80) kept = uint8_t(kept | (1u << k));
  if (m[uint16_t(fcb + FcbType + 1)] & 0x80) kept |= 0x10;
  if (m[uint16_t(fcb + FcbType + 2)] & 0x80) kept |= 0x20;
  for (const TFolderFile& file : files) {
    const std::string path = Join(folder, file.Host);
    const std::string key = DriveText(drive) + std::to_string(User) + ":" + std::string(file.Name.data(), 11);
    if (kept != 0) Attributes_[key] = kept;
    else Attributes_.erase(key);
    if (readOnly == file.ReadOnly) continue;
    // Data waiting for a file held open goes out first.
    CloseHostFile(drive, User, file.Name);
    struct stat info {};
    if (fstatat(dir.Fd, file.Host.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    // Read-only is the host file's: no write permission for anybody; read
    // and write again is write permission for its owner. Never through a
    // link (a host without /proc changes a regular file by its name).
    const mode_t mode = readOnly ? info.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH) : info.st_mode | S_IWUSR;
    int changed = fchmodat(dir.Fd, file.Host.c_str(), mode & 07777, AT_SYMLINK_NOFOLLOW);
    if (changed != 0 && (errno == EOPNOTSUPP || errno == ENOSYS)) {
      struct stat again {};
      if (fstatat(dir.Fd, file.Host.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(again.st_mode))
        changed = fchmodat(dir.Fd, file.Host.c_str(), mode & 07777, 0);
    }
    if (changed != 0)
      Debug("set attributes " + DriveText(drive) + CpmNameText(file.Name) + host_text::BdosHostError + path + ": " +
            std::strerror(errno));
  }
  return Found;
}

uint8_t TBdosFiles::ReadRandom(TMemory& m, uint16_t fcb) {
  const uint32_t record = m[uint16_t(fcb + FcbR0)] | uint32_t(m[uint16_t(fcb + FcbR0 + 1)]) << 8;
  if (m[uint16_t(fcb + FcbR0 + 2)] != 0) return RandomPastEnd;
  const int drive = FcbDrive(m[fcb]);
  // The sequential position goes to the record, read or not.
  const uint32_t extent = record / ExtentRecords;
  WriteMemory(m, uint16_t(fcb + FcbCr), static_cast<uint8_t>(record % ExtentRecords));
  WriteMemory(m, uint16_t(fcb + FcbEx), static_cast<uint8_t>(extent & 0x1F));
  WriteMemory(m, uint16_t(fcb + FcbS2), static_cast<uint8_t>(extent >> 5));
  if (!DriveUsable(drive)) return RandomNoExtent;
  const TCpmName name = NameAt(m, fcb, FcbName);
  int error = 0;
  std::string path;
  TOpenFile* file = OpenHostFile(drive, User, name, false, error, path);
  if (!file) {
    const std::string what = "read random " + DriveText(drive) + CpmNameText(name);
    if (error == 0) Debug(what + host_text::BdosGone);
    else Debug(what + host_text::BdosHostError + path + ": " + std::strerror(error));
    return RandomNoExtent;
  }
  const uint32_t records = static_cast<uint32_t>(std::min<uint64_t>(RecordsOf(file->Size), MaxRecords));
  SetExtentFields(m, fcb, records);
  // An extent the file does not reach is not there at all; one it reaches
  // ends somewhere.
  const uint32_t extents = std::max<uint32_t>(1, (records + ExtentRecords - 1) / ExtentRecords);
  if (extent >= extents) return RandomNoExtent;
  if (record >= records) return ReadEnd;
  return ReadRecord(m, fcb, drive, record, file);
}

uint8_t TBdosFiles::WriteRandom(TMemory& m, uint16_t fcb, bool /*zeroFill*/, TBdosResult& result) {
  // A host file has no blocks of another file's old data: records skipped
  // over read as zeros with function 34 as with 40.
  const uint32_t record = m[uint16_t(fcb + FcbR0)] | uint32_t(m[uint16_t(fcb + FcbR0 + 1)]) << 8;
  if (m[uint16_t(fcb + FcbR0 + 2)] != 0) return RandomPastEnd;
  const int drive = FcbDrive(m[fcb]);
  if (!DriveUsable(drive)) return WriteDiscFull;
  if (DriveReadOnly(drive)) {
    result.Error = TBdosError::ReadOnlyDisc;
    result.ErrorDrive = drive;
    return WriteDiscFull;
  }
  if (m[uint16_t(fcb + FcbType)] & 0x80) {
    result.Error = TBdosError::ReadOnlyFile;
    result.ErrorDrive = drive;
    return WriteDiscFull;
  }
  const uint32_t extent = record / ExtentRecords;
  WriteMemory(m, uint16_t(fcb + FcbCr), static_cast<uint8_t>(record % ExtentRecords));
  WriteMemory(m, uint16_t(fcb + FcbEx), static_cast<uint8_t>(extent & 0x1F));
  WriteMemory(m, uint16_t(fcb + FcbS2), static_cast<uint8_t>(extent >> 5));
  uint32_t fileRecords = 0;
  if (const uint8_t code = WriteRecord(m, fcb, drive, record, result, fileRecords);
      code != 0 || result.Error != TBdosError::None)
    return code;
  SetExtentFields(m, fcb, fileRecords);
  return 0;
}

uint8_t TBdosFiles::FileSize(TMemory& m, uint16_t fcb) {
  const int drive = FcbDrive(m[fcb]);
  uint64_t records = 0;
  bool found = false;
  if (DriveUsable(drive)) {
    uint8_t pattern[11];
    for (int k = 0; k < 11; ++k) pattern[k] = m[uint16_t(fcb + FcbName + k)];
    std::vector<TFolderFile> files;
    ListFolder(drive, User, pattern, files);
    if (!files.empty()) {
      found = true;
      records = std::min<uint64_t>(RecordsOf(files.front().Size), MaxRecords);
    }
  }
  WriteMemory(m, uint16_t(fcb + FcbR0), static_cast<uint8_t>(records));
  WriteMemory(m, uint16_t(fcb + FcbR0 + 1), static_cast<uint8_t>(records >> 8));
  WriteMemory(m, uint16_t(fcb + FcbR0 + 2), static_cast<uint8_t>(records >> 16));
  return found ? Found : NotFound;
}

void TBdosFiles::SetRandomRecord(TMemory& m, uint16_t fcb) {
  const uint32_t record = uint32_t(m[uint16_t(fcb + FcbS2)] & 0x0F) * 4096 +
                          uint32_t(m[uint16_t(fcb + FcbEx)] & 0x1F) * ExtentRecords + m[uint16_t(fcb + FcbCr)];
  WriteMemory(m, uint16_t(fcb + FcbR0), static_cast<uint8_t>(record));
  WriteMemory(m, uint16_t(fcb + FcbR0 + 1), static_cast<uint8_t>(record >> 8));
  WriteMemory(m, uint16_t(fcb + FcbR0 + 2), static_cast<uint8_t>(record >> 16));
}

void TBdosFiles::PutDiscParameters(TMemory& m) {
  const uint8_t dpb[15] = {
      64, 0,                                                   // SPT: records a track
      BlockShift, BlockRecords - 1,                            // BSH, BLM
      0,                                                       // EXM: one extent an entry
      uint8_t((Blocks - 1) & 0xFF), uint8_t((Blocks - 1) >> 8),  // DSM
      uint8_t((DirectoryEntries - 1) & 0xFF), uint8_t((DirectoryEntries - 1) >> 8),  // DRM
      0xFF, 0xFF,                                              // AL0, AL1: the 16 directory blocks
      0, 0,                                                    // CKS: a fixed disc, nothing to check
      0, 0};                                                   // OFF: no reserved tracks
  static_assert(DirectoryBlocks == 16, "AL0 and AL1 mark 16 blocks");
  for (int k = 0; k < 15; ++k) WriteMemory(m, uint16_t(FolderDpbAddress + k), dpb[k]);
}

void TBdosFiles::PutAllocationVector(TMemory& m) {
  uint64_t freeBlocks = 0;
  if (Folders[CurrentDrive].Attached() && !DriveReadOnly(CurrentDrive)) {
    struct statvfs info {};
    if (statvfs(Folders[CurrentDrive].Path.c_str(), &info) == 0)
      freeBlocks = uint64_t(info.f_bavail) * info.f_frsize / (uint64_t(BlockRecords) * RecordBytes);
  }
  freeBlocks = std::min<uint64_t>(freeBlocks, Blocks - DirectoryBlocks);
  const uint32_t used = Blocks - static_cast<uint32_t>(freeBlocks);
  // Block n is bit 7 - n % 8 of byte n / 8.
  for (uint32_t byte = 0; byte < Blocks / 8; ++byte) {
    uint8_t bits = 0;
    for (uint32_t b = 0; b < 8; ++b)
      if (byte * 8 + b < used) bits = uint8_t(bits | (0x80u >> b));
    WriteMemory(m, uint16_t(FolderAlvAddress + byte), bits);
  }
}
