#include "host/loader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/host_texts.h"
#include "listing/listing.h"
#include "host/registers.h"
#include "text/text.h"

namespace {

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

namespace {

// Whether the file's name, in any case, is name (upper case).
bool FileNamed(const std::string& file, const std::string& name) {
  const size_t slash = file.find_last_of('/');
  const std::string own = slash == std::string::npos ? file : file.substr(slash + 1);
  if (own.size() != name.size()) return false;
  for (size_t i = 0; i < own.size(); ++i) {
    const char c = own[i] >= 'a' && own[i] <= 'z' ? static_cast<char>(own[i] - 'a' + 'A') : own[i];
    if (c != name[i]) return false;
  }
  return true;
}

}  // namespace

bool IsPSystemBootProgram(const std::string& programFile) { return FileNamed(programFile, BootProgramName); }

bool IsShippedProgram(const std::string& programFile) {
  return FileNamed(programFile, BootProgramName) || FileNamed(programFile, CpmBootProgramName) ||
         FileNamed(programFile, ByeProgramName);
}

std::string FindSharedFile(const std::string& programDir, const std::string& name) {
  for (const char* folder : {"/", "/../share/pz80/"}) {
    std::string path = programDir + folder + name;
    if (IsRegularFile(path)) return path;
  }
  return {};
}

bool HoldsCpmSystem(const std::string& imagePath) {
  if (imagePath.empty()) return false;
  std::FILE* file = std::fopen(imagePath.c_str(), "rb");
  if (!file) return false;
  uint8_t head[3] = {};
  const bool read = std::fseek(file, 128, SEEK_SET) == 0 && std::fread(head, 1, 3, file) == 3;
  std::fclose(file);
  return read && head[0] == 0xC3 && head[1] == 0x5C && head[2] >= 0x03;
}

std::string ProposedBootProgram(const std::string& programDir, const std::string& driveAImage) {
  const char* name = HoldsCpmSystem(driveAImage) ? CpmBootProgramName : BootProgramName;
  std::string found = FindSharedFile(programDir, name);
  return found.empty() ? programDir + "/" + name : found;
}

void WriteCpmVectors(TMachine& m) {
  m.BeforeHostWrite();
  m.Z80Memory[0x0000] = 0xC3;  // JP FF03h
  m.Z80Memory[0x0001] = 0x03;
  m.Z80Memory[0x0002] = 0xFF;
  m.Z80Memory[0x0005] = 0xC3;  // JP F406h: programs take the top of their memory from 0006h
  m.Z80Memory[0x0006] = static_cast<uint8_t>(MachineBdosEntry);
  m.Z80Memory[0x0007] = static_cast<uint8_t>(MachineBdosEntry >> 8);
  // The BDOS's serial number, as on the CP/M 2.2 system disc: six zeros.
  for (uint16_t a = MachineBdosBase; a < MachineBdosEntry; ++a) m.Z80Memory[a] = 0x00;
  WriteBiosVector(m.Z80Memory);
}

bool IsBootProgram(const std::string& program) {
  const size_t slash = program.rfind('/');
  std::string name = program.substr(slash == std::string::npos ? 0 : slash + 1);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (name.find('.') == std::string::npos) name += ".COM";
  return name == BootProgramName || name == CpmBootProgramName;
}

void StartCpmCommand(TMachine& m, const TCommandTail& tail) {
  m.BdosFiles.Start();
  m.LineTypedKept = false;
  m.PrinterEcho = false;
  m.BeforeHostWrite();
  m.Z80Memory[0x0003] = 0x00;  // IOBYTE
  m.Z80Memory[0x0004] = 0x00;  // drive A:, user 0
  PutCommandTail(m.Z80Memory, tail);
  PutBdosEntry(m);
  PutCommandProcessorArea(m, tail.Text);
}

void PutBdosEntry(TMachine& m) {
  m.BeforeHostWrite();
  m.Z80Memory[MachineBdosEntry] = 0xC3;  // JP 0005h
  m.Z80Memory[MachineBdosEntry + 1] = 0x05;
  m.Z80Memory[MachineBdosEntry + 2] = 0x00;
}

void PutCommandProcessorArea(TMachine& m, std::string_view line) {
  m.BeforeHostWrite();
  std::array<uint8_t, 65536>& mem = m.Z80Memory;
  for (uint16_t at : {uint16_t(MachineCcpBase), uint16_t(MachineCcpBase + 3)}) {
    mem[at] = 0xC3;  // JP to the machine's command processor
    mem[at + 1] = static_cast<uint8_t>(CcpEntry);
    mem[at + 2] = static_cast<uint8_t>(CcpEntry >> 8);
  }
  constexpr size_t Room = 127;
  const size_t length = line.size() < Room ? line.size() : Room;
  mem[MachineCcpBase + 6] = Room;
  mem[MachineCcpBase + 7] = static_cast<uint8_t>(length);
  for (size_t k = 0; k < length; ++k) mem[MachineCcpBase + 8 + k] = static_cast<uint8_t>(line[k]);
  mem[MachineCcpBase + 8 + length] = 0;
}

std::string FindCommandFile(const TMachine& m, const std::string& program) {
  if (IsRegularFile(program)) return program;
  std::string folder, name;
  const size_t slash = program.rfind('/');
  if (slash != std::string::npos) {
    folder = program.substr(0, slash + 1);
    name = program.substr(slash + 1);
    if (name.find('.') != std::string::npos) return {};
  } else {
    int drive = m.BdosFiles.CurrentDrive;
    name = program;
    if (name.size() > 2 && name[1] == ':') {
      const char letter = name[0];
      if (letter >= 'a' && letter <= 'p') drive = letter - 'a';
      else if (letter >= 'A' && letter <= 'P') drive = letter - 'A';
      else return {};
      name = name.substr(2);
    }
    if (!m.BdosFiles.Folders[drive].Attached()) return {};
    folder = m.BdosFiles.Folders[drive].Path;
    if (folder.back() != '/') folder += '/';
  }
  TCpmName wanted;
  if (!CpmNameOfHostName(name, wanted)) return {};
  if (wanted[8] == ' ') {
    wanted[8] = 'C';
    wanted[9] = 'O';
    wanted[10] = 'M';
  }
  // The one CP/M sees: of two names differing only in case, the first in
  // byte order.
  std::string found;
  if (DIR* dir = opendir(folder.empty() ? "." : folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      TCpmName seen;
      if (!CpmNameOfHostName(entry->d_name, seen) || seen != wanted) continue;
      if (!IsRegularFile(folder + entry->d_name)) continue;
      if (found.empty() || std::string(entry->d_name) < found) found = entry->d_name;
    }
    closedir(dir);
  }
  return found.empty() ? std::string() : folder + found;
}

std::string LoadProgramFile(TMachine& m, const std::string& fileName, uint16_t loadAddress,
                            size_t* loadedBytes) {
  if (loadedBytes) *loadedBytes = 0;
  const std::string prefix = host_text::LoadCannotOpen + fileName + host_text::LoadReasonSeparator;
  // Opened without waiting, so that a named pipe nobody writes to yet reads
  // as empty instead of holding the caller (a debug adapter's session too)
  // for ever; a pipe with a writer is then read as it comes.
  errno = 0;
  const int fd = open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return prefix + std::strerror(errno != 0 ? errno : EIO);
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    return prefix + host_text::LoadFolder;
  }
  if (const int flags = fcntl(fd, F_GETFL); flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = fdopen(fd, "rb");
  if (!file) {
    const int error = errno != 0 ? errno : EIO;
    close(fd);
    return prefix + std::strerror(error);
  }

  // Read one byte more than fits, so a file that is too large is found
  // before anything is written (files without a size, such as pipes, too).
  const size_t room = 0x10000 - size_t(loadAddress);
  std::vector<uint8_t> bytes(room + 1);
  size_t count = 0;
  errno = 0;
  while (count < bytes.size()) {
    size_t n = std::fread(bytes.data() + count, 1, bytes.size() - count, file);
    if (n == 0) break;
    count += n;
  }
  const bool failed = std::ferror(file) != 0;
  const int error = errno != 0 ? errno : EIO;
  std::fclose(file);

  if (count > room) {
    return prefix + host_text::LoadTooLarge1 + std::to_string(room) + host_text::LoadTooLarge2 +
           HexWord(loadAddress) + host_text::LoadTooLarge3;
  }
  m.BeforeHostWrite();
  for (size_t i = 0; i < count; ++i) m.Z80Memory[loadAddress + i] = bytes[i];
  if (loadedBytes) *loadedBytes = count;
  if (failed) {
    return prefix + host_text::LoadReadFailed + std::to_string(count) + host_text::LoadReadFailed2 +
           std::strerror(error);
  }
  if (count == 0) return prefix + host_text::LoadEmpty;
  return {};
}

void SetPC(TMachine& m, uint16_t pc) {
  m.State.PC = pc;
  ShowRegisters(m.State, m.RegisterCRT);
  // Drawn over the pane: lines of an earlier, longer listing may stay below.
  m.ListingStart = pc;
  ListTwentyLines(m.Z80Memory, m.ListAddress, pc, m.Breakpoints.Marked(), m.Labels, m.AssemblerCRT, /*clearFirst=*/false,
                  m.ListingLines);
  if (m.OnStopDisplays) m.OnStopDisplays();
}

void ReadProgramLabels(TMachine& m, const std::string& programFile) {
  m.LabelFileName = programFile + ".LAB";
  m.Labels.ReadLabelFile(m.LabelFileName);
}

void GiveFreshStack(TMachine& m, uint16_t loadAddress, size_t loadedBytes) {
  m.State.SP = ProgramStackTop;
  // The return address 0000h, unless the program itself lies there: a
  // program that big has no room for a stack below the BDOS anyway.
  const size_t top = ProgramStackTop;
  const bool overProgram = top + 1 >= loadAddress && top < size_t(loadAddress) + loadedBytes;
  if (overProgram) return;
  m.BeforeHostWrite();
  m.Z80Memory[top] = 0x00;
  m.Z80Memory[top + 1] = 0x00;
}

std::string LoadMachineCode(TMachine& m, const std::string& fileName, uint16_t loadAddress, uint16_t pc) {
  size_t loaded = 0;
  std::string error = LoadProgramFile(m, fileName, loadAddress, &loaded);
  if (!error.empty()) return error;
  GiveFreshStack(m, loadAddress, loaded);
  // The labels first, so that the listing drawn next shows them.
  ReadProgramLabels(m, fileName);
  SetPC(m, pc);
  ShowStack(m.State, m.Z80Memory, m.StackCRT, m.StackBytes);
  return {};
}
