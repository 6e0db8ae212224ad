// The disc drives: the image files behind them (this file's first half) and
// the BIOS services SELDSK, READ and WRITE that move 128-byte sectors between
// an image and the emulated memory (second half).
#include "host/disc_drives.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>

#include "host/host_texts.h"
#include "host/machine.h"
#include "text/text.h"

// ---- image files -------------------------------------------------------------------

int OpenDriveImage(TDiscDrive& drive) {
  CloseDriveImage(drive);
  if (drive.ImagePath.empty()) return ENOENT;
  errno = 0;
  // Read and write, never create: a drive whose image is missing cannot be
  // selected, and nothing appears on the host's disc. A folder fails here
  // too (EISDIR), since it cannot be opened for writing.
  drive.File = std::fopen(drive.ImagePath.c_str(), "r+b");
  if (drive.File) return 0;
  const int error = errno != 0 ? errno : EIO;
  // An image the user may only read (a write-protected file, a read-only
  // file system) is a write-protected disc, as a floppy with its notch
  // covered: it is read, and writing it fails.
  if (error != EACCES && error != EPERM && error != EROFS) return error;
  drive.File = std::fopen(drive.ImagePath.c_str(), "rb");
  if (!drive.File) return error;
  drive.ReadOnly = true;
  return 0;
}

void CloseDriveImage(TDiscDrive& drive) {
  if (!drive.File) return;
  std::fclose(drive.File);  // a failure to close is of no use to anybody here
  drive.File = nullptr;
  drive.ReadOnly = false;
}

namespace {

// Positions the image at a record. Records are numbered from 0; a negative one
// (sector 0 of track 0) lies before the image.
int SeekRecord(TDiscDrive& drive, int64_t record) {
  if (!drive.File) return EBADF;
  if (record < 0) return EINVAL;
  errno = 0;
  if (fseeko(drive.File, static_cast<off_t>(record) * DiscRecordSize, SEEK_SET) != 0)
    return errno != 0 ? errno : EIO;
  return 0;
}

}  // namespace

int ReadDriveRecord(TDiscDrive& drive, int64_t record, uint8_t* buffer) {
  if (int e = SeekRecord(drive, record)) return e;
  errno = 0;
  size_t n = std::fread(buffer, 1, DiscRecordSize, drive.File);
  if (n == DiscRecordSize) return 0;
  // A record cut short by the end of a short image counts as missing.
  int e = std::ferror(drive.File) ? (errno != 0 ? errno : EIO) : DiscErrorPastEnd;
  std::clearerr(drive.File);
  return e;
}

int WriteDriveRecord(TDiscDrive& drive, int64_t record, const uint8_t* buffer) {
  if (drive.File && drive.ReadOnly) return DiscErrorWriteProtected;
  if (int e = SeekRecord(drive, record)) return e;
  errno = 0;
  size_t n = std::fwrite(buffer, 1, DiscRecordSize, drive.File);
  // The sector is on the host's disc when the BIOS returns: nothing is cached.
  if (n != DiscRecordSize || std::fflush(drive.File) != 0) {
    int e = errno != 0 ? errno : EIO;
    std::clearerr(drive.File);
    return e;
  }
  return 0;
}

std::string DiscErrorText(int error) {
  if (error == 0) return {};
  if (error == DiscErrorPastEnd) return host_text::DiscPastEnd;
  if (error == EBADF) return host_text::DiscNotOpen;
  if (error == DiscErrorWriteProtected) return host_text::DiscWriteProtected;
  if (error == EINVAL) return host_text::DiscBeforeStart;
  return std::strerror(error);
}

std::string DiscErrorReason(int drive, int error) {
  std::string reason = host_text::DrivePart + std::string(1, static_cast<char>('A' + drive)) + ": ";
  if (error == DiscErrorWriteProtected) return reason + host_text::DiscIsWriteProtected;
  return reason + DiscErrorText(error);
}

std::string WriteProtectedStatus(int drive) {
  return host_text::StatusWriteProtected + std::string(1, static_cast<char>('A' + drive)) +
         host_text::StatusWriteProtected2;
}

namespace {

// "1,000": thousands apart, as a user reads a file's size.
std::string GroupedDecimal(int64_t value) {
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
  return digits;
}

}  // namespace

std::string ImageSizeNote(int drive, const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  const int64_t size = static_cast<int64_t>(info.st_size);
  if (size == DiscImageBytes) return {};
  return host_text::DrivePart + std::string(1, static_cast<char>('A' + drive)) + ": " + path + host_text::ImageSizeIs +
         GroupedDecimal(size) + host_text::ImageSizeNot + GroupedDecimal(DiscImageBytes) + host_text::ImageSizeEnd;
}

void ShowImageSizeNote(TOutputPages& output, int drive, const std::string& path) {
  const std::string note = ImageSizeNote(drive, path);
  if (note.empty()) return;
  output.ShowStatus(host_text::StatusPrefix + note);
  output.DebugOutAlways(note);
}

// ---- BIOS disc services ------------------------------------------------------------

namespace {

std::string Decimal(int64_t value) { return std::to_string(value); }

}  // namespace

bool TMachine::DriveSelected() const { return CurrentDrive >= 0 && CurrentDrive < DiscDriveCount; }

int64_t TMachine::CurrentRecord() const {
  return int64_t(CurrentTrack) * DiscSectorsPerTrack + int64_t(CurrentSector) - 1;
}

// The return registers are BiosDispatch's: it sets them from the result.
uint8_t TMachine::SelectDisk(uint8_t disk) {
  Output.DebugOut(host_text::DebugSelectDisk + HexByte(disk));
  if (disk >= DiscDriveCount) {
    std::string line = host_text::DebugSelectDiskError;
    line += static_cast<char>(static_cast<uint8_t>(disk + 65));
    line += host_text::DebugSelectDiskErrorA + HexByte(State.A);
    line += host_text::DebugSelectDiskErrorBC + HexWord(State.BC);
    line += host_text::DebugSelectDiskErrorDE + HexWord(State.DE);
    Output.DebugOutAlways(line);
    return 1;  // the drive selected before stays selected
  }
  if (DriveSelected()) CloseDriveImage(DiscDrives[CurrentDrive]);
  // Selecting the current drive again closes and reopens its image, so an
  // image attached meanwhile takes effect.
  int error = OpenDriveImage(DiscDrives[disk]);
  // The indicator shows the drive asked for, whether or not it opened. The
  // processor is not held while it shows.
  if (OnDriveIndicator) OnDriveIndicator(disk);
  if (error != 0) {
    CurrentDrive = NoDriveSelected;
    return 1;
  }
  CurrentDrive = disk;
  if (DiscDrives[disk].ReadOnly) Output.ShowStatus(WriteProtectedStatus(disk));
  return 0;
}

uint8_t TMachine::ReadSector() {
  uint8_t buffer[DiscRecordSize];
  if (!DriveSelected()) {
    FillDma(0);
    return 1;
  }
  const int64_t record = CurrentRecord();
  int error = ReadDriveRecord(DiscDrives[CurrentDrive], record, buffer);
  Output.DebugOut(host_text::DebugReadSector + Decimal(record));
  if (error != 0) {
    std::string line = host_text::DebugReadSectorError;
    line += static_cast<char>('A' + CurrentDrive);
    line += host_text::DebugReadSectorErrorTrack + Decimal(CurrentTrack);
    line += host_text::SectorPart + Decimal(CurrentSector);
    line += host_text::ErrorPart + Decimal(error);
    Output.DebugOutAlways(line);
    FillDma(0);
    return 1;
  }
  BeforeHostWrite();
  for (int i = 0; i < DiscRecordSize; ++i) Z80Memory[uint16_t(DmaAddress + i)] = buffer[i];
  return 0;
}

void TMachine::BeforeHostWrite() {
  if (Callbacks.History) z80_history_fill(*Callbacks.History);
}

uint8_t TMachine::WriteSector() {
  if (!DriveSelected()) return 1;
  uint8_t buffer[DiscRecordSize];
  for (int i = 0; i < DiscRecordSize; ++i) buffer[i] = Z80Memory[uint16_t(DmaAddress + i)];
  if (Output.ShowDebugOut) {
    // The sector dump: one character per byte, control codes as dots.
    std::string dump(DiscRecordSize, '.');
    for (int i = 0; i < DiscRecordSize; ++i)
      if (buffer[i] >= 32) dump[i] = static_cast<char>(buffer[i]);
    Output.DebugOut(dump);
  }
  const int64_t record = CurrentRecord();
  int error = WriteDriveRecord(DiscDrives[CurrentDrive], record, buffer);
  Output.DebugOut(host_text::DebugWriteSector + Decimal(record));
  if (error != 0) {
    std::string text = host_text::MsgWriteSectorError + Decimal(CurrentTrack);
    text += host_text::SectorPart + Decimal(CurrentSector);
    text += host_text::ReasonPart + DiscErrorReason(CurrentDrive, error);
    // A program that writes a protected disc fails on every sector: one box
    // a run says why, the rest are counted.
    if (error == DiscError && CurrentDrive == DiscErrorDrive) {
      ++DiscErrorRepeats;
      Output.DebugOutAlways(text);
      Output.ShowStatus(host_text::StatusPrefix + text + host_text::RepeatedPart + Decimal(DiscErrorRepeats) +
                        host_text::RepeatedPart2);
      return 1;
    }
    DiscError = error;
    DiscErrorDrive = CurrentDrive;
    DiscErrorRepeats = 1;
    Output.DebugOutAlways(text);
    Platform.ShowMessage(text);
    return 1;
  }
  return 0;
}

void TMachine::FillDma(uint8_t value) {
  BeforeHostWrite();
  for (int i = 0; i < DiscRecordSize; ++i) Z80Memory[uint16_t(DmaAddress + i)] = value;
}
