// The four virtual floppy drives (p-System units #4, #5, #9, #10; CP/M disks
// A: to D:), each backed by a raw IBM 3740 image: 77 tracks x 26 sectors x
// 128 bytes, record = track * 26 + sector - 1, no header.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr int DiscRecordSize = 128;
constexpr int DiscSectorsPerTrack = 26;
constexpr int DiscDriveCount = 4;
constexpr int NoDriveSelected = 34;  // CurrentDrive after a failed selection
// Error number of a read of a record that lies (partly) beyond the end of the
// image. It is not an errno value: the host reports no error for a short read.
constexpr int DiscErrorPastEnd = 100;
// Error number of a write to a write-protected drive (its image is read-only).
constexpr int DiscErrorWriteProtected = EROFS;

struct TDiscDrive {
  std::string ImagePath;       // may name a file that does not exist
  std::FILE* File = nullptr;   // open image, or null
  // The image could be opened for reading only: the drive is write-protected,
  // reads work and every write fails (DiscErrorWriteProtected).
  bool ReadOnly = false;
  bool IsOpen() const { return File != nullptr; }
};

// Closes an open image and opens ImagePath for reading and writing, or, when
// the user may not write it, for reading only (ReadOnly). Returns 0, or the
// host's error number (errno) when the file cannot be opened at all (missing,
// unreadable, a folder, a wildcard name).
int OpenDriveImage(TDiscDrive& drive);
void CloseDriveImage(TDiscDrive& drive);
// Reads / writes one 128-byte record. Returns 0 or an error number; a record
// that lies beyond the end of the image (or before its start) fails to read.
// A write goes to the file at once.
int ReadDriveRecord(TDiscDrive& drive, int64_t record, uint8_t* buffer);
int WriteDriveRecord(TDiscDrive& drive, int64_t record, const uint8_t* buffer);
// Words for an error number returned above, for message boxes.
std::string DiscErrorText(int error);
// Why a transfer on drive 0..3 failed, in words: "drive A: is
// write-protected", "drive B: " + DiscErrorText(error).
std::string DiscErrorReason(int drive, int error);
// What the status line says when a drive with a read-only image is selected
// or attached: drive is 0..3 (A: to D:).
std::string WriteProtectedStatus(int drive);

// The size of a whole image: 77 tracks of 26 sectors of 128 bytes.
constexpr int64_t DiscImageBytes = 77 * DiscSectorsPerTrack * DiscRecordSize;  // 256,256
// What to tell the user when the image at path, attached to drive 0..3, is
// not DiscImageBytes long: "drive A: x.dsk is 1,000 bytes, not the 256,256
// of an 8-inch disc image: reads past its end fail". Empty when it is, or
// when path is no file that can be looked at (a missing image is told
// otherwise). The image is attached all the same.
std::string ImageSizeNote(int drive, const std::string& path);
// The note, if any, on the status line and the Debug page (the window's
// drive buttons and "Open Disk file").
struct TOutputPages;
void ShowImageSizeNote(TOutputPages& output, int drive, const std::string& path);
