// The four virtual floppy drives (p-System units #4, #5, #9, #10; CP/M disks
// A: to D:), each backed by a raw IBM 3740 image: 77 tracks x 26 sectors x
// 128 bytes, record = track * 26 + sector - 1, no header.
#pragma once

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

struct TDiscDrive {
  std::string ImagePath;       // may name a file that does not exist
  std::FILE* File = nullptr;   // open image, read/write, or null
  bool IsOpen() const { return File != nullptr; }
};

// Closes an open image and opens ImagePath for reading and writing. Returns 0,
// or the host's error number (errno) when the file cannot be opened that way
// (missing, read-only, a folder, a wildcard name).
int OpenDriveImage(TDiscDrive& drive);
void CloseDriveImage(TDiscDrive& drive);
// Reads / writes one 128-byte record. Returns 0 or an error number; a record
// that lies beyond the end of the image (or before its start) fails to read.
// A write goes to the file at once.
int ReadDriveRecord(TDiscDrive& drive, int64_t record, uint8_t* buffer);
int WriteDriveRecord(TDiscDrive& drive, int64_t record, const uint8_t* buffer);
// Words for an error number returned above, for message boxes.
std::string DiscErrorText(int error);
