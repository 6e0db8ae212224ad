#include "ui/disk_snoop.h"

#include "ui/mem_view.h"

namespace {
const char kNoDriveSelected[] = "No drive selected";
}  // namespace

void TDiskSnoop::NextSector() {
  if (++SnoopSector > DiscSectorsPerTrack) {
    SnoopSector = 1;
    NextTrack();
  }
}

void TDiskSnoop::PreviousSector() {
  if (--SnoopSector < 1) {
    SnoopSector = DiscSectorsPerTrack;
    PreviousTrack();
  }
}

void TDiskSnoop::NextTrack() { ++SnoopTrack; }

void TDiskSnoop::PreviousTrack() {
  if (SnoopTrack > 0) --SnoopTrack;
}

std::string SnoopHeading(const TDiskSnoop& snoop) {
  return "T= " + std::to_string(snoop.SnoopTrack) + "  S= " + std::to_string(snoop.SnoopSector);
}

std::vector<std::string> SnoopLines(const TDiskSnoop& snoop, const uint8_t* record) {
  std::vector<std::string> lines;
  lines.reserve(9);
  lines.push_back(SnoopHeading(snoop));
  const std::span<const uint8_t> bytes(record, DiscRecordSize);
  for (int i = 0; i < DiscRecordSize / 16; ++i)
    lines.push_back(ByteLine(bytes, static_cast<uint16_t>(16 * i), snoop.SnoopHex));
  return lines;
}

std::string DriveName(int drive) {
  static const char* const kNames[DiscDriveCount] = {"#4", "#5", "#9", "#10"};
  return (drive >= 0 && drive < DiscDriveCount) ? kNames[drive] : "#?";
}

TSnoopResult SnoopRead(TDiscDrive (&drives)[DiscDriveCount], int currentDrive,
                       const TDiskSnoop& snoop) {
  TSnoopResult result;
  if (currentDrive < 0 || currentDrive >= DiscDriveCount) {
    result.Lines = {SnoopHeading(snoop), kNoDriveSelected};
    return result;
  }
  uint8_t record[DiscRecordSize] = {};
  TDiscDrive& drive = drives[currentDrive];
  const int error = ReadDriveRecord(drive, snoop.Record(), record);
  if (error != 0) {
    result.Error = "Disk read: I/O error " + std::to_string(error) + " (" + DiscErrorText(error) +
                   ") at " + SnoopHeading(snoop) + " of drive " + DriveName(currentDrive);
    return result;
  }
  result.Lines = SnoopLines(snoop, record);
  return result;
}

std::string SnoopOpenDrive4(TDiscDrive& drive4, const std::string& path) {
  CloseDriveImage(drive4);
  drive4.ImagePath = path;
  const int error = OpenDriveImage(drive4);
  if (error == 0) return {};
  return "Open Disk file: I/O error " + std::to_string(error) + " (" + DiscErrorText(error) +
         ") opening " + path;
}
