#include "host/ccp.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "host/command_tail.h"
#include "host/loader.h"

namespace {

// The command processor's memory, in its 2 KB under the BDOS: the line
// buffer where CP/M 2.2 has it (size, length, text), and its FCB.
constexpr uint16_t LineBuffer = MachineCcpBase + 6;
constexpr uint8_t LineRoom = 127;
constexpr uint16_t CommandFcb = MachineCcpBase + 0x100;
constexpr uint16_t TransientBase = 0x0100;
constexpr uint16_t Buff = 0x0080;
constexpr uint8_t EndOfFile = 0x1A;

// CP/M 2.2's messages.
constexpr char MsgNoFile[] = "NO FILE";
constexpr char MsgAll[] = "ALL (Y/N)?";
constexpr char MsgFileExists[] = "FILE EXISTS";
constexpr char MsgNoSpace[] = "NO SPACE";
constexpr char MsgBadLoad[] = "BAD LOAD";
constexpr char MsgReadError[] = "READ ERROR";

constexpr std::array<uint8_t, 11> SubmitName = {'$', '$', '$', ' ', ' ', ' ', ' ', ' ', 'S', 'U', 'B'};

uint8_t Upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

}  // namespace

// ---- the command processor ------------------------------------------------------------

TCommandProcessor::TCommandProcessor(TMachine& machine) : M_(machine) {}

TCommandProcessor::~TCommandProcessor() {
  M_.OnCommandProcessor = nullptr;
  M_.OnWarmBoot = nullptr;
}

void TCommandProcessor::Start() {
  M_.OnCommandProcessor = [this] { Turn(); };
  M_.OnWarmBoot = [this](TStopReason reason) { WarmBooted(reason); };
  M_.BeforeHostWrite();
  M_.Z80Memory[0x0003] = 0x00;  // IOBYTE
  M_.Z80Memory[0x0004] = 0x00;  // A:, user 0
  PutBdosEntry(M_);
  PutCommandProcessorArea(M_, {});
  M_.State.PC = CcpEntry;
  M_.State.SP = ProgramStackTop;
  Phase_ = TPhase::Boot;
}

void TCommandProcessor::WarmBooted(TStopReason reason) {
  if (Phase_ == TPhase::Running) LastReason = reason;
  Aborted_ = true;
  // What CP/M's BIOS puts back at a warm boot: page zero's jumps, the BDOS
  // entry, the command processor.
  M_.BeforeHostWrite();
  M_.Z80Memory[0x0000] = 0xC3;
  M_.Z80Memory[0x0001] = static_cast<uint8_t>(TMachine::WarmBootEntry);
  M_.Z80Memory[0x0002] = static_cast<uint8_t>(TMachine::WarmBootEntry >> 8);
  M_.Z80Memory[0x0005] = 0xC3;
  M_.Z80Memory[0x0006] = static_cast<uint8_t>(MachineBdosEntry);
  M_.Z80Memory[0x0007] = static_cast<uint8_t>(MachineBdosEntry >> 8);
  PutBdosEntry(M_);
  PutCommandProcessorArea(M_, {});
  M_.State.SP = ProgramStackTop;
  Phase_ = TPhase::Boot;
  M_.RedirectPC(CcpEntry);
}

void TCommandProcessor::Boot(uint8_t driveUser) {
  const int user = driveUser >> 4;
  int drive = driveUser & 0x0F;
  // CP/M's warm boot: the disc system reset, the user and drive of 0004h
  // (A: when that drive has no folder any more).
  M_.BdosFiles.Call(13, 0, M_.Z80Memory);
  M_.BdosFiles.User = user;
  if (!M_.BdosFiles.Folders[drive].Attached()) drive = 0;
  if (M_.BdosFiles.Folders[drive].Attached()) M_.BdosFiles.Call(14, static_cast<uint16_t>(drive), M_.Z80Memory);
  CurrentDisk_ = drive;
  M_.BeforeHostWrite();
  M_.Z80Memory[0x0004] = static_cast<uint8_t>(user << 4 | drive);
  // A $$$.SUB on A: makes the next lines come from it.
  Submit_ = false;
  if (M_.BdosFiles.Folders[0].Attached()) {
    std::array<uint8_t, 36> saved{};
    for (size_t k = 0; k < saved.size(); ++k) saved[k] = M_.Z80Memory[uint16_t(CommandFcb + k)];
    TCcpName sub;
    sub.Name = SubmitName;
    sub.Drive = 1;
    PutFcb(sub, CommandFcb);
    M_.Z80Memory[CommandFcb] = 1;
    const uint16_t dma = M_.BdosFiles.Dma;
    Submit_ = M_.BdosFiles.Call(17, CommandFcb, M_.Z80Memory).HL != 0xFF;
    M_.BdosFiles.Dma = dma;
  }
  Phase_ = TPhase::Prompt;
}

void TCommandProcessor::Out(std::string_view text) { M_.BdosTextOut(text); }

void TCommandProcessor::CrLf() { Out("\r\n"); }

void TCommandProcessor::Print(std::string_view text) {
  CrLf();
  Out(text);
}

void TCommandProcessor::NoFile() { Print(MsgNoFile); }

int TCommandProcessor::Bdos(uint8_t function, uint16_t de) {
  uint16_t images = 0;
  for (int d = 0; d < DiscDriveCount; ++d)
    if (!M_.DiscDrives[d].ImagePath.empty()) images = uint16_t(images | (1u << d));
  M_.BdosFiles.ImageDrives = images;
  const TBdosResult answer = M_.BdosFiles.Call(function, de, M_.Z80Memory);
  if (answer.Error != TBdosError::None) {
    M_.BdosErrorStop(answer);
    return -1;
  }
  return answer.HL;
}

void TCommandProcessor::PutFcb(const TCcpName& name, uint16_t at) {
  M_.BeforeHostWrite();
  for (int k = 0; k < 36; ++k) M_.Z80Memory[uint16_t(at + k)] = 0;
  for (int k = 0; k < 11; ++k) M_.Z80Memory[uint16_t(at + 1 + k)] = name.Name[k];
}

bool TCommandProcessor::SetDisk(uint8_t drive) {
  SelectedDisk_ = drive;
  if (drive == 0 || drive - 1 == CurrentDisk_) return true;
  return Bdos(14, static_cast<uint16_t>(drive - 1)) >= 0;
}

void TCommandProcessor::ResetDisk() {
  if (SelectedDisk_ == 0 || SelectedDisk_ - 1 == CurrentDisk_) return;
  Bdos(14, static_cast<uint16_t>(CurrentDisk_));
}

void TCommandProcessor::DeleteSubmit() {
  if (!Submit_) return;
  Submit_ = false;
  TCcpName sub;
  sub.Name = SubmitName;
  PutFcb(sub, CommandFcb);
  M_.Z80Memory[CommandFcb] = 1;  // A:
  Bdos(19, CommandFcb);
}

bool TCommandProcessor::ReadSubmitLine() {
  if (!Submit_) return false;
  // The last record of A:$$$.SUB (SUBMIT writes the lines last first),
  // which leaves the file: CP/M's command processor closes it with one
  // record less.
  std::string path;
  const std::string folder = M_.BdosFiles.UserFolder(0, M_.BdosFiles.User);
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      TCpmName name;
      if (!CpmNameOfHostName(entry->d_name, name)) continue;
      if (!std::equal(name.begin(), name.end(), SubmitName.begin())) continue;
      const std::string candidate = folder + "/" + entry->d_name;
      if (path.empty() || candidate < path) path = candidate;
    }
    closedir(dir);
  }
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0 || info.st_size < 128) {
    DeleteSubmit();
    return false;
  }
  const off_t last = (info.st_size / 128 - 1) * 128;
  uint8_t record[128] = {};
  bool read = false;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    read = std::fseek(file, last, SEEK_SET) == 0 && std::fread(record, 1, 128, file) == 128;
    std::fclose(file);
  }
  if (!read || truncate(path.c_str(), last) != 0) {
    DeleteSubmit();
    return false;
  }
  const size_t length = record[0] < LineRoom ? record[0] : LineRoom;
  // The line as it is printed (up to a 0), then upper-cased for the scan.
  std::string shown;
  for (size_t k = 1; k < 128 && record[k] != 0; ++k) shown += static_cast<char>(record[k]);
  Out(shown);
  Line_.clear();
  for (size_t k = 0; k < length && record[1 + k] != 0; ++k) Line_ += static_cast<char>(Upper(record[1 + k]));
  M_.BeforeHostWrite();
  M_.Z80Memory[LineBuffer] = LineRoom;
  M_.Z80Memory[LineBuffer + 1] = static_cast<uint8_t>(Line_.size());
  for (size_t k = 0; k < Line_.size(); ++k) M_.Z80Memory[LineBuffer + 2 + k] = static_cast<uint8_t>(Line_[k]);
  return true;
}

void TCommandProcessor::ReadLine() {
  M_.BeforeHostWrite();
  M_.Z80Memory[LineBuffer] = LineRoom;
  Aborted_ = false;
  if (!M_.ReadConsoleBuffer(LineBuffer)) return;  // given up: the same read again
  if (Aborted_ || !M_.State.Running) return;     // ^C: a warm boot
  const uint8_t length = M_.Z80Memory[LineBuffer + 1];
  Line_.clear();
  for (uint8_t k = 0; k < length; ++k) Line_ += static_cast<char>(Upper(M_.Z80Memory[uint16_t(LineBuffer + 2 + k)]));
}

void TCommandProcessor::Turn() {
  if (Phase_ == TPhase::Running) {
    // A program jumped to the command processor (its entries under the
    // BDOS lead here): CP/M's command processor starts with the drive and
    // user in C.
    Boot(M_.State.C);
  } else if (Phase_ == TPhase::Boot) {
    Boot(M_.Z80Memory[0x0004]);
  }
  if (Phase_ == TPhase::Prompt) {
    CrLf();
    Out(std::string(1, static_cast<char>('A' + CurrentDisk_)) + ">");
    if (ReadSubmitLine()) {
      Execute();
    } else {
      Phase_ = TPhase::Reading;
      if (OnPrompt) OnPrompt(true);
      ReadLine();
      if (M_.KeyWaitAbandoned || Aborted_ || !M_.State.Running) return;
      Execute();
    }
  } else if (Phase_ == TPhase::Reading || Phase_ == TPhase::Confirm) {
    const bool confirm = Phase_ == TPhase::Confirm;
    if (!(confirm && ReadSubmitLine())) {
      ReadLine();
      if (M_.KeyWaitAbandoned || Aborted_ || !M_.State.Running) return;
    }
    if (confirm) EraseConfirmed();
    else Execute();
  }
  if (M_.Redirected || !M_.State.Running || M_.KeyWaitAbandoned) return;
  M_.RedirectPC(CcpEntry);
}

void TCommandProcessor::CommandError(size_t start) {
  CrLf();
  std::string word;
  for (size_t k = start; k < Line_.size() && Line_[k] != ' ' && Line_[k] != 0; ++k) word += Line_[k];
  Out(word + "?");
  CrLf();
  DeleteSubmit();
  Phase_ = TPhase::Prompt;
}

void TCommandProcessor::EndCommand() {
  // Anything after the command's words is an error.
  const TCcpName rest = ScanCcpName(Line_, At_);
  if (rest.Bad || !rest.Blank() || rest.Drive != 0) CommandError(rest.Start);
}

void TCommandProcessor::RetCommand() {
  ResetDisk();
  if (Aborted_) return;
  EndCommand();
}

void TCommandProcessor::Execute() {
  Phase_ = TPhase::Prompt;
  Aborted_ = false;
  At_ = 0;
  SelectedDisk_ = 0;
  Bdos(26, Buff);
  CurrentDisk_ = Bdos(25, 0);
  const TCcpName command = ScanCcpName(Line_, At_);
  if (command.Bad || command.Wildcards != 0) return CommandError(command.Start);
  At_ = command.Next;
  SelectedDisk_ = command.Drive;
  const TCcpBuiltin builtin = command.Drive == 0 ? CcpBuiltinOf(command) : TCcpBuiltin::None;
  if (builtin == TCcpBuiltin::None) return Transient(command);
  if (builtin == TCcpBuiltin::Exit) {
    // Ours, not CP/M's: the run ends with the last program's status.
    M_.StopReason = LastReason;
    M_.State.Running = 0;
    return;
  }
  if (builtin == TCcpBuiltin::Save) return Save(At_);
  if (builtin == TCcpBuiltin::User) return SetUser(At_);
  const TCcpName arg = ScanCcpName(Line_, At_);
  if (arg.Bad) return CommandError(arg.Start);
  At_ = arg.Next;
  switch (builtin) {
    case TCcpBuiltin::Dir: return Directory(arg);
    case TCcpBuiltin::Era: return Erase(arg);
    case TCcpBuiltin::Type: return Type(arg);
    case TCcpBuiltin::Ren: return Rename(arg);
    default: return;
  }
}

void TCommandProcessor::Directory(const TCcpName& given) {
  TCcpName name = given;
  if (!SetDisk(name.Drive)) return;
  if (name.Blank()) name.Name.fill('?');
  PutFcb(name, CommandFcb);
  const char letter = static_cast<char>('A' + Bdos(25, 0));
  int found = Bdos(17, CommandFcb);
  if (found < 0) return;
  if (found == 0xFF) NoFile();
  int count = 0;
  while (found >= 0 && found != 0xFF) {
    const uint16_t entry = static_cast<uint16_t>(Buff + 32 * (found & 3));
    const auto at = [&](int k) { return static_cast<uint8_t>(M_.Z80Memory[uint16_t(entry + k)] & 0x7F); };
    if ((M_.Z80Memory[uint16_t(entry + 10)] & 0x80) == 0) {  // system files are not shown
      const int column = count++ & 3;
      std::string text;
      if (column == 0) {
        CrLf();
        text += letter;
        text += ':';
      } else {
        text += " :";
      }
      text += ' ';
      for (int b = 1; b < 12; ++b) {
        uint8_t c = at(b);
        // The last of a row ends at its name's blanks when it has no type.
        if (c == ' ' && column == 3 && at(9) == ' ') break;
        text += static_cast<char>(c);
        if (b == 8) text += ' ';
      }
      Out(text);
    }
    found = Bdos(18, 0);
  }
  if (found < 0) return;
  RetCommand();
}

void TCommandProcessor::Erase(const TCcpName& name) {
  if (name.Wildcards == 11) {
    Print(MsgAll);
    EraseName_ = name;
    Phase_ = TPhase::Confirm;
    return;
  }
  EraseName_ = name;
  EraseConfirmed();
}

void TCommandProcessor::EraseConfirmed() {
  if (Phase_ == TPhase::Confirm) {
    Phase_ = TPhase::Prompt;
    // Anything but a single Y leaves everything as it is.
    if (Line_.size() != 1 || Line_[0] != 'Y') return;
    At_ = 1;
  }
  if (!SetDisk(EraseName_.Drive)) return;
  PutFcb(EraseName_, CommandFcb);
  const int result = Bdos(19, CommandFcb);
  if (result < 0) return;
  if (result == 0xFF) NoFile();
  RetCommand();
}

void TCommandProcessor::Type(const TCcpName& name) {
  if (name.Wildcards != 0) return CommandError(name.Start);
  if (!SetDisk(name.Drive)) return;
  PutFcb(name, CommandFcb);
  const int opened = Bdos(15, CommandFcb);
  if (opened < 0) return;
  if (opened == 0xFF) {
    ResetDisk();
    return CommandError(name.Start);
  }
  CrLf();
  for (;;) {
    const int read = Bdos(20, CommandFcb);
    if (read < 0) return;
    if (read != 0) {
      if (read == 1) break;
      Print(MsgReadError);
      ResetDisk();
      return CommandError(name.Start);
    }
    std::string text;
    bool end = false;
    for (uint16_t k = 0; k < 128; ++k) {
      const uint8_t c = M_.Z80Memory[uint16_t(Buff + k)];
      if (c == EndOfFile) {
        end = true;
        break;
      }
      text += static_cast<char>(c);
    }
    Out(text);
    if (end || !M_.State.Running) break;
  }
  RetCommand();
}

void TCommandProcessor::Save(size_t at) {
  const TCcpName number = ScanCcpName(Line_, at);
  if (number.Bad || number.Drive != 0) return CommandError(number.Start);
  const int pages = CcpNumber(number);
  if (pages < 0) return CommandError(number.Start);
  const TCcpName name = ScanCcpName(Line_, number.Next);
  if (name.Bad || name.Wildcards != 0) return CommandError(name.Start);
  At_ = name.Next;
  if (!SetDisk(name.Drive)) return;
  PutFcb(name, CommandFcb);
  bool full = false;
  if (Bdos(19, CommandFcb) < 0) return;
  const int made = Bdos(22, CommandFcb);
  if (made < 0) return;
  if (made == 0xFF) {
    full = true;
  } else {
    M_.Z80Memory[uint16_t(CommandFcb + 32)] = 0;
    uint16_t dma = TransientBase;
    for (int k = 0; k < pages * 2 && !full; ++k) {
      Bdos(26, dma);
      const int written = Bdos(21, CommandFcb);
      if (written < 0) return;
      full = written != 0;
      dma = static_cast<uint16_t>(dma + 128);
    }
    if (!full) {
      const int closed = Bdos(16, CommandFcb);
      if (closed < 0) return;
      full = closed == 0xFF;
    }
  }
  if (full) Print(MsgNoSpace);
  Bdos(26, Buff);
  RetCommand();
}

void TCommandProcessor::Rename(const TCcpName& newName) {
  if (newName.Wildcards != 0) return CommandError(newName.Start);
  const uint8_t drive = newName.Drive;
  if (!SetDisk(drive)) return;
  PutFcb(newName, CommandFcb);
  const int there = Bdos(17, CommandFcb);
  if (there < 0) return;
  if (there != 0xFF) {
    Print(MsgFileExists);
    return RetCommand();
  }
  // NEW=OLD (or NEW_OLD): the old name after the delimiter.
  size_t at = At_;
  while (at < Line_.size() && Line_[at] == ' ') ++at;
  const uint8_t delimiter = at < Line_.size() ? static_cast<uint8_t>(Line_[at]) : 0;
  if (delimiter != '=' && delimiter != '_') {
    ResetDisk();
    return CommandError(newName.Start);
  }
  const TCcpName oldName = ScanCcpName(Line_, at + 1);
  if (oldName.Bad) return CommandError(oldName.Start);
  At_ = oldName.Next;
  if (oldName.Wildcards != 0 || (oldName.Drive != 0 && oldName.Drive != drive)) {
    SelectedDisk_ = drive;
    ResetDisk();
    return CommandError(oldName.Start);
  }
  SelectedDisk_ = drive;
  PutFcb(oldName, CommandFcb);
  for (int k = 0; k < 11; ++k) M_.Z80Memory[uint16_t(CommandFcb + 17 + k)] = newName.Name[k];
  const int found = Bdos(17, CommandFcb);
  if (found < 0) return;
  if (found == 0xFF) {
    NoFile();
    return RetCommand();
  }
  // The search wrote nothing into the FCB: the new name is still at 16.
  if (Bdos(23, CommandFcb) < 0) return;
  RetCommand();
}

void TCommandProcessor::SetUser(size_t at) {
  const TCcpName number = ScanCcpName(Line_, at);
  if (number.Bad || number.Drive != 0) return CommandError(number.Start);
  const int user = CcpNumber(number);
  if (user < 0 || user >= 16 || number.Blank()) return CommandError(number.Start);
  At_ = number.Next;
  Bdos(32, static_cast<uint16_t>(user));
  EndCommand();
}

void TCommandProcessor::Transient(const TCcpName& command) {
  if (command.Blank()) {
    // d: alone changes the drive.
    if (command.Drive == 0) return EndCommand();
    const int drive = command.Drive - 1;
    M_.BeforeHostWrite();
    M_.Z80Memory[0x0004] = static_cast<uint8_t>(M_.BdosFiles.User << 4 | (drive & 0x0F));
    if (Bdos(14, static_cast<uint16_t>(drive)) < 0) return;
    CurrentDisk_ = drive;
    SelectedDisk_ = 0;
    return EndCommand();
  }
  if (command.Name[8] != ' ') return CommandError(command.Start);
  if (!SetDisk(command.Drive)) return;
  TCcpName file = command;
  file.Name[8] = 'C';
  file.Name[9] = 'O';
  file.Name[10] = 'M';
  PutFcb(file, CommandFcb);
  const int opened = Bdos(15, CommandFcb);
  if (opened < 0) return;
  if (opened == 0xFF) {
    ResetDisk();
    return CommandError(command.Start);
  }
  uint16_t dma = TransientBase;
  bool bad = false;
  for (;;) {
    Bdos(26, dma);
    const int read = Bdos(20, CommandFcb);
    if (read < 0) return;
    if (read != 0) {
      bad = read != 1;
      break;
    }
    dma = static_cast<uint16_t>(dma + 128);
    if (dma > MachineCcpBase || dma < TransientBase) {
      bad = true;
      break;
    }
  }
  Bdos(26, Buff);
  if (bad) {
    Print(MsgBadLoad);
    return RetCommand();
  }
  ResetDisk();
  // The tail: everything after the command's name, from the first blank;
  // the default FCBs from the words after it.
  const size_t blank = Line_.find(' ');
  const std::string tailText = blank == std::string::npos ? std::string() : Line_.substr(blank);
  const TCcpName first = ScanCcpName(Line_, At_);
  if (first.Bad) return CommandError(first.Start);
  const TCcpName second = ScanCcpName(Line_, first.Next);
  if (second.Bad) return CommandError(second.Start);
  TCommandTail tail = ParseCommandTail(tailText);
  tail.Text = tailText.substr(0, MaxCommandTail);
  auto fill = [](const TCcpName& name, std::array<uint8_t, 16>& fcb) {
    fcb.fill(0);
    fcb[0] = name.Drive;
    for (int k = 0; k < 11; ++k) fcb[1 + k] = name.Name[k];
  };
  fill(first, tail.Fcb1);
  fill(second, tail.Fcb2);
  CrLf();
  M_.BeforeHostWrite();
  PutCommandTail(M_.Z80Memory, tail);
  M_.Z80Memory[0x0004] = static_cast<uint8_t>(M_.BdosFiles.User << 4 | (CurrentDisk_ & 0x0F));
  PutBdosEntry(M_);
  PutCommandProcessorArea(M_, Line_);
  M_.BdosFiles.Dma = Buff;
  M_.ReturnCode = 0;
  M_.ReturnCodeSet = false;
  M_.LineTypedKept = false;
  GiveFreshStack(M_, TransientBase, static_cast<size_t>(dma - TransientBase));
  Phase_ = TPhase::Running;
  if (OnPrompt) OnPrompt(false);
  M_.RedirectPC(TransientBase);
}
