// The disc snoop as text: which record the "Disk snoop" page shows, how its
// buttons step through sectors and tracks, and the lines of one sector.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/disc_drives.h"

struct TDiskSnoop {
  int SnoopTrack = 0;   // never below 0, no upper limit
  int SnoopSector = 1;  // 1..26
  bool SnoopHex = true;

  int64_t Record() const {
    return static_cast<int64_t>(SnoopTrack) * DiscSectorsPerTrack + SnoopSector - 1;
  }

  // Each step only moves the position; the page reads and shows afterwards.
  void NextSector();
  void PreviousSector();
  void NextTrack();
  void PreviousTrack();
};

// "T= " + track + "  S= " + sector.
std::string SnoopHeading(const TDiskSnoop& snoop);

// Heading and eight lines "OOOO:" + sixteen cells of the 128-byte record.
std::vector<std::string> SnoopLines(const TDiskSnoop& snoop, const uint8_t* record);

// The drive's name on the p-System: "#4", "#5", "#9" or "#10".
std::string DriveName(int drive);

// Reads the record at the snoop's position from the current drive. On
// success Lines holds what the page shows and Error is empty. When no drive
// is selected Lines holds the heading and "No drive selected". When the
// record cannot be read Lines is empty and Error is the message for the user.
struct TSnoopResult {
  std::vector<std::string> Lines;
  std::string Error;
};
TSnoopResult SnoopRead(TDiscDrive (&drives)[DiscDriveCount], int currentDrive,
                       const TDiskSnoop& snoop);

// Points drive #4 at a new image and opens it, closing the image it had
// open. Returns the message for the user, or empty on success.
std::string SnoopOpenDrive4(TDiscDrive& drive4, const std::string& path);
