// UCSD p-System volumes on raw 8-inch IBM 3740 images (77 tracks x 26
// sectors x 128 bytes): the directory, reading files, and adding, replacing
// and creating them in memory. Standard library only; reading and writing
// the image file is in disc_image.h.
//
// The volume starts at track 1; a 512-byte block b is logical sectors
// 4b .. 4b+3. Two layouts place a logical sector on the disc:
//   interleaved  (versions I.5 and II) 2:1 interleave with a skew of 6 per
//                track, done by the interpreter itself;
//   plain        (version IV, whose BIOS reads sectors in order) one after
//                the other.
// The directory is blocks 2-5: entry 0 (26 bytes) describes the volume, the
// files follow in order of their first block. A volume whose directory ends
// at block 10 keeps a copy of it in blocks 6-9.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/disc_drives.h"

namespace psys {

// The record geometry the emulated drives use (host/disc_drives.h).
constexpr size_t SectorBytes = DiscRecordSize;
constexpr size_t SectorsPerTrack = DiscSectorsPerTrack;
constexpr size_t Tracks = 77;
constexpr size_t ImageBytes = Tracks * SectorsPerTrack * SectorBytes;  // 256,256
constexpr size_t BlockBytes = 512;
constexpr size_t PageBytes = 1024;  // a text file's unit: two blocks
// Tracks 1-76 hold 1,976 sectors: 494 blocks.
constexpr uint16_t ImageBlocks = uint16_t((Tracks - 1) * SectorsPerTrack * SectorBytes / BlockBytes);
constexpr uint16_t DirectoryFirstBlock = 2;
constexpr uint16_t DirectoryEndBlock = 6;       // block after the directory
constexpr uint16_t DuplicatedEndBlock = 10;     // ... when a copy follows it
constexpr size_t EntryBytes = 26;
constexpr size_t DirectoryBytes = 4 * BlockBytes;
constexpr size_t MaxFiles = DirectoryBytes / EntryBytes - 1;  // 77
constexpr size_t MaxVolumeName = 7;
constexpr size_t MaxFileName = 15;

enum class TLayout { Interleaved, Plain };

// "interleaved" (also "i5", "ii") or "plain" (also "iv").
std::optional<TLayout> ParseLayout(std::string_view name);
const char* LayoutName(TLayout layout);

// Byte offset in the image of logical sector lsn.
size_t SectorOffset(TLayout layout, size_t lsn);

enum TFileKind : uint16_t {
  kindNone = 0, kindBad = 1, kindCode = 2, kindText = 3, kindInfo = 4, kindData = 5, kindGraf = 6, kindFoto = 7,
};
// "Codefile", "Textfile", ...; for an unknown kind its number.
std::string KindName(uint16_t kind);
// The kind a new file gets from its name: .TEXT, .CODE, .BAD, .INFO, .GRAF,
// .FOTO, anything else data.
uint16_t KindForName(std::string_view name);

// A date as the directory packs it: month in bits 0-3, day in bits 4-8,
// the year's last two digits in bits 9-15 (100 and more mark a temporary
// file).
uint16_t PackDate(int year, int month, int day);
// "5-Oct-78"; empty when the month or day is out of range.
std::string DateText(uint16_t date);

struct TEntry {
  uint16_t FirstBlock = 0;
  uint16_t NextBlock = 0;  // block after the file's last
  uint16_t Kind = 0;       // the whole word; the kind is its low four bits
  std::string Name;
  uint16_t LastBytes = 0;  // bytes used in the last block, 1-512
  uint16_t Date = 0;

  uint16_t Blocks() const { return uint16_t(NextBlock - FirstBlock); }
  uint16_t FileKind() const { return uint16_t(Kind & 0x0F); }
  size_t Bytes() const;
};

struct TVolumeHeader {
  std::string Name;
  uint16_t DirectoryEnd = DirectoryEndBlock;  // DirectoryEndBlock or DuplicatedEndBlock
  uint16_t EndBlock = 0;                      // block after the volume's last
  uint16_t Date = 0;                          // last set date
  uint8_t Raw[EntryBytes] = {};               // as read: what is not understood is kept
};

// The volume's name as a user may type it: 1-7 characters, no blanks or
// ':', '=', '$', '?', ',', '[' or control characters; made upper case.
// Empty result with the reason in error.
std::string NormalizeVolumeName(std::string_view name, std::string& error);
// A file name likewise, 1-15 characters.
std::string NormalizeFileName(std::string_view name, std::string& error);

// Where a change to an image must be written, as byte ranges [Begin, End):
// the file's data first, then the directory sectors in one piece, so a write
// cut short leaves the old directory describing the old files.
struct TImageChange {
  std::vector<std::pair<size_t, size_t>> Data;
  size_t DirectoryBegin = 0, DirectoryEnd = 0;
};

class TVolume {
 public:
  // Reads the directory of image (which must be ImageBytes long) in the given
  // layout, or finds the layout whose directory makes sense. Returns the
  // reason when the image holds no p-System volume.
  static std::optional<TVolume> Open(std::vector<uint8_t> image, std::optional<TLayout> layout, std::string& error);

  // A blank volume: an image of zeros with an empty directory.
  static TVolume Create(const std::string& volumeName, TLayout layout, uint16_t date);

  const std::vector<uint8_t>& Image() const { return image_; }
  TLayout Layout() const { return layout_; }
  const TVolumeHeader& Header() const { return header_; }
  const std::vector<TEntry>& Files() const { return files_; }

  // The file of that name (case does not matter), or nullptr.
  const TEntry* Find(std::string_view name) const;
  // The file's bytes: whole blocks but the last, which holds LastBytes.
  // Blocks past the disc's ImageBlocks read as zeros (see OnDisc).
  std::vector<uint8_t> ReadFile(const TEntry& entry) const;
  // Whether the volume, or the file, lies within the disc's ImageBlocks: a
  // volume made for a larger disc may name blocks this one does not have.
  bool OnDisc() const { return header_.EndBlock <= ImageBlocks; }
  static bool OnDisc(const TEntry& entry) { return entry.NextBlock <= ImageBlocks; }

  // Blocks free, in all and the largest free run, as the p-System's Filer
  // counts them: up to the volume's end, EndBlock. A volume made for a
  // larger disc names blocks past this disc's ImageBlocks; the OnDisc counts
  // leave them out, and a put uses only those.
  uint16_t FreeBlocks() const;
  uint16_t LargestFree() const;
  uint16_t FreeBlocksOnDisc() const;
  uint16_t LargestFreeOnDisc() const;

  // Adds a file of the given name, kind and bytes (a text file's bytes are
  // already in pages, header page first), replacing a file of the same name.
  // The new file goes into the first free run that holds it; the replaced
  // file's blocks stay untouched, so they count as used. On success the image
  // in memory holds the new file and directory, and change tells what to
  // write; on refusal (no room, directory full) nothing changes and the
  // reason comes back.
  std::string Put(const std::string& name, uint16_t kind, const std::vector<uint8_t>& bytes, uint16_t date,
                  TImageChange& change);

  // Removes the file from the directory (its blocks become free).
  std::string Remove(const std::string& name, TImageChange& change);
  // Gives the file another name; refuses a name already taken or not valid.
  std::string Rename(const std::string& from, const std::string& to, TImageChange& change);
  // Moves the files down so that all free blocks are one area at the end,
  // in the directory's order. A file's blocks are moved before the
  // directory is written; nothing changes when there is no gap.
  std::string Krunch(TImageChange& change);

  // What is wrong with the directory of image read in layout, one line per
  // fault, as the p-System's own checks would find it; empty when sound.
  // Reads only.
  static std::vector<std::string> Check(const std::vector<uint8_t>& image, TLayout layout);

 private:
  TVolume(std::vector<uint8_t> image, TLayout layout) : image_(std::move(image)), layout_(layout) {}
  std::vector<uint8_t> ReadBlocks(uint16_t first, uint16_t count) const;
  // Writes bytes (whole blocks) from block first; adds the sectors to ranges.
  void WriteBlocks(uint16_t first, const std::vector<uint8_t>& bytes, std::vector<std::pair<size_t, size_t>>* ranges);
  // Writes files as the new directory (both copies) and takes it.
  void CommitDirectory(std::vector<TEntry> files, TImageChange& change);
  std::vector<uint8_t> DirectoryBytesOf(const TVolumeHeader& header, const std::vector<TEntry>& files) const;
  // The blocks the volume can use: up to its end, and never past the image.
  uint16_t UsableEnd() const;
  // The free runs [from, to) between the directory and end.
  std::vector<std::pair<uint16_t, uint16_t>> FreeRuns(uint16_t end) const;

  std::vector<uint8_t> image_;
  TLayout layout_;
  TVolumeHeader header_;
  std::vector<TEntry> files_;
};

}  // namespace psys
