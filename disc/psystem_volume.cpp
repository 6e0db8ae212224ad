#include "disc/psystem_volume.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace psys {

namespace {

uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
void PutWord(uint8_t* p, uint16_t value) {
  p[0] = uint8_t(value & 0xFF);
  p[1] = uint8_t(value >> 8);
}

// Characters a name on the disc may hold.
bool IsNameChar(unsigned char c) { return c > ' ' && c < 127; }

std::string NormalizeName(std::string_view name, size_t maxLength, const char* what, std::string& error) {
  error.clear();
  if (name.empty()) {
    error = std::string("empty ") + what;
    return {};
  }
  if (name.size() > maxLength) {
    error = std::string(what) + " \"" + std::string(name) + "\" is longer than " + std::to_string(maxLength) +
            " characters";
    return {};
  }
  std::string result;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (!IsNameChar(u) || std::strchr(":=$?,[]", c) != nullptr) {
      error = std::string(what) + " \"" + std::string(name) +
              "\" holds a character the p-System does not allow in names (blank, control, : = $ ? , [ ])";
      return {};
    }
    result += static_cast<char>(u >= 'a' && u <= 'z' ? u - 'a' + 'A' : u);
  }
  return result;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

bool EndsWithNoCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && EqualNoCase(text.substr(text.size() - end.size()), end);
}

// A name as stored: a length byte, then the characters.
bool ReadName(const uint8_t* p, size_t maxLength, std::string& name) {
  const size_t length = p[0];
  if (length == 0 || length > maxLength) return false;
  name.assign(reinterpret_cast<const char*>(p + 1), length);
  return std::all_of(name.begin(), name.end(), [](char c) { return IsNameChar(static_cast<unsigned char>(c)); });
}

}  // namespace

std::optional<TLayout> ParseLayout(std::string_view name) {
  if (name == "interleaved" || name == "i5" || name == "ii") return TLayout::Interleaved;
  if (name == "plain" || name == "iv") return TLayout::Plain;
  return std::nullopt;
}

const char* LayoutName(TLayout layout) { return layout == TLayout::Interleaved ? "interleaved" : "plain"; }

size_t SectorOffset(TLayout layout, size_t lsn) {
  if (layout == TLayout::Plain) return SectorsPerTrack * SectorBytes + lsn * SectorBytes;
  const size_t q = lsn / SectorsPerTrack, r = lsn % SectorsPerTrack;
  const size_t track = q + 1;
  const size_t sector = (2 * r + (r > 12 ? 1 : 0) + 6 * q) % SectorsPerTrack + 1;
  return (track * SectorsPerTrack + sector - 1) * SectorBytes;
}

std::string KindName(uint16_t kind) {
  static const char* const Names[] = {"Volume", "Badfile", "Codefile", "Textfile",
                                      "Infofile", "Datafile", "Graffile", "Fotofile"};
  if (kind < 8) return Names[kind];
  return "Kind" + std::to_string(kind);
}

uint16_t KindForName(std::string_view name) {
  struct TSuffix {
    const char* End;
    uint16_t Kind;
  };
  static constexpr TSuffix Suffixes[] = {{".TEXT", kindText}, {".CODE", kindCode}, {".BAD", kindBad},
                                         {".INFO", kindInfo}, {".GRAF", kindGraf}, {".FOTO", kindFoto}};
  for (const TSuffix& s : Suffixes)
    if (EndsWithNoCase(name, s.End)) return s.Kind;
  return kindData;
}

uint16_t PackDate(int year, int month, int day) {
  // Two digits: a year of 100 or more marks a file left open, which the
  // system removes from the directory when it starts.
  return uint16_t((month & 0x0F) | ((day & 0x1F) << 4) | ((year % 100) << 9));
}

std::string DateText(uint16_t date) {
  static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int month = date & 0x0F, day = (date >> 4) & 0x1F, year = (date >> 9) % 100;
  if (month < 1 || month > 12 || day < 1) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%d-%s-%02d", day, Months[month - 1], year);
  return text;
}

size_t TEntry::Bytes() const {
  if (NextBlock <= FirstBlock) return 0;
  return size_t(Blocks() - 1) * BlockBytes + std::min<size_t>(LastBytes, BlockBytes);
}

std::string NormalizeVolumeName(std::string_view name, std::string& error) {
  // "PASCAL8:" is how the p-System writes a volume's name.
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  return NormalizeName(name, MaxVolumeName, "volume name", error);
}

std::string NormalizeFileName(std::string_view name, std::string& error) {
  return NormalizeName(name, MaxFileName, "file name", error);
}

std::optional<TVolume> TVolume::Open(std::vector<uint8_t> image, std::optional<TLayout> layout, std::string& error) {
  error.clear();
  if (image.size() != ImageBytes) {
    error = "the image holds " + std::to_string(image.size()) + " bytes, not the " + std::to_string(ImageBytes) +
            " of an 8-inch IBM 3740 disc";
    return std::nullopt;
  }
  std::string why[2];
  for (TLayout candidate : {TLayout::Interleaved, TLayout::Plain}) {
    if (layout && *layout != candidate) continue;
    std::string& reason = why[candidate == TLayout::Plain];
    TVolume volume(image, candidate);
    const std::vector<uint8_t> dir = volume.ReadBlocks(DirectoryFirstBlock, 4);
    const uint8_t* e0 = dir.data();
    TVolumeHeader& h = volume.header_;
    std::memcpy(h.Raw, e0, EntryBytes);
    h.DirectoryEnd = Word(e0 + 2);
    h.EndBlock = Word(e0 + 14);
    h.Date = Word(e0 + 20);
    const uint16_t count = Word(e0 + 16);
    if (Word(e0) != 0 || (h.DirectoryEnd != DirectoryEndBlock && h.DirectoryEnd != DuplicatedEndBlock) ||
        (Word(e0 + 4) & 0x0F) != 0 || !ReadName(e0 + 6, MaxVolumeName, h.Name)) {
      reason = "no volume entry at the start of block 2";
      continue;
    }
    if (h.EndBlock <= h.DirectoryEnd || count > MaxFiles) {
      reason = "the volume entry gives an impossible size or number of files";
      continue;
    }
    uint16_t previousEnd = h.DirectoryEnd;
    for (size_t i = 1; i <= count && reason.empty(); ++i) {
      const uint8_t* e = e0 + i * EntryBytes;
      TEntry entry;
      entry.FirstBlock = Word(e);
      entry.NextBlock = Word(e + 2);
      entry.Kind = Word(e + 4);
      entry.LastBytes = Word(e + 22);
      entry.Date = Word(e + 24);
      if (!ReadName(e + 6, MaxFileName, entry.Name) || entry.FirstBlock < previousEnd ||
          entry.NextBlock < entry.FirstBlock || entry.NextBlock > h.EndBlock || entry.LastBytes > BlockBytes) {
        reason = "directory entry " + std::to_string(i) + " makes no sense";
        break;
      }
      previousEnd = entry.NextBlock;
      volume.files_.push_back(std::move(entry));
    }
    if (reason.empty()) return volume;
  }
  if (layout) {
    error = "no p-System volume in the " + std::string(LayoutName(*layout)) +
            " layout: " + why[*layout == TLayout::Plain];
  } else {
    error = "not a p-System volume: no directory in blocks 2-5 in either layout (interleaved: " + why[0] +
            "; plain: " + why[1] + ")";
  }
  return std::nullopt;
}

TVolume TVolume::Create(const std::string& volumeName, TLayout layout, uint16_t date) {
  TVolume volume(std::vector<uint8_t>(ImageBytes, 0), layout);
  TVolumeHeader& h = volume.header_;
  h.Name = volumeName.substr(0, MaxVolumeName);
  h.DirectoryEnd = DirectoryEndBlock;
  h.EndBlock = ImageBlocks;
  h.Date = date;
  PutWord(h.Raw + 2, h.DirectoryEnd);
  h.Raw[6] = uint8_t(h.Name.size());
  std::memcpy(h.Raw + 7, h.Name.data(), h.Name.size());
  PutWord(h.Raw + 14, h.EndBlock);
  PutWord(h.Raw + 20, h.Date);
  volume.WriteBlocks(DirectoryFirstBlock, volume.DirectoryBytesOf(h, {}), nullptr);
  return volume;
}

const TEntry* TVolume::Find(std::string_view name) const {
  for (const TEntry& e : files_)
    if (EqualNoCase(e.Name, name)) return &e;
  return nullptr;
}

std::vector<uint8_t> TVolume::ReadBlocks(uint16_t first, uint16_t count) const {
  std::vector<uint8_t> bytes(size_t(count) * BlockBytes, 0);
  for (size_t i = 0; i < size_t(count) * 4; ++i) {
    const size_t lsn = size_t(first) * 4 + i;
    const size_t offset = SectorOffset(layout_, lsn);
    // A block past the image's last track reads as zeros (only a damaged
    // directory points there; Open and UsableEnd keep files inside).
    if (offset + SectorBytes <= image_.size()) std::memcpy(&bytes[i * SectorBytes], &image_[offset], SectorBytes);
  }
  return bytes;
}

void TVolume::WriteBlocks(uint16_t first, const std::vector<uint8_t>& bytes,
                          std::vector<std::pair<size_t, size_t>>* ranges) {
  for (size_t i = 0; i * SectorBytes < bytes.size(); ++i) {
    const size_t offset = SectorOffset(layout_, size_t(first) * 4 + i);
    if (offset + SectorBytes > image_.size()) break;
    const size_t n = std::min(SectorBytes, bytes.size() - i * SectorBytes);
    std::memcpy(&image_[offset], &bytes[i * SectorBytes], n);
    if (ranges) {
      if (!ranges->empty() && ranges->back().second == offset)
        ranges->back().second = offset + SectorBytes;
      else
        ranges->emplace_back(offset, offset + SectorBytes);
    }
  }
}

std::vector<uint8_t> TVolume::ReadFile(const TEntry& entry) const {
  std::vector<uint8_t> bytes = ReadBlocks(entry.FirstBlock, entry.Blocks());
  bytes.resize(entry.Bytes());
  return bytes;
}

uint16_t TVolume::UsableEnd() const { return std::min(header_.EndBlock, ImageBlocks); }

std::vector<std::pair<uint16_t, uint16_t>> TVolume::FreeRuns(uint16_t end) const {
  std::vector<std::pair<uint16_t, uint16_t>> runs;
  uint16_t at = header_.DirectoryEnd;
  for (const TEntry& e : files_) {  // in order of their first block
    // A file of no blocks takes no room: the area around it is one.
    if (e.Blocks() == 0) continue;
    if (e.FirstBlock > at) runs.emplace_back(at, std::min(e.FirstBlock, end));
    at = std::max(at, e.NextBlock);
  }
  if (end > at) runs.emplace_back(at, end);
  runs.erase(std::remove_if(runs.begin(), runs.end(), [](auto r) { return r.second <= r.first; }), runs.end());
  return runs;
}

namespace {

uint16_t Total(const std::vector<std::pair<uint16_t, uint16_t>>& runs) {
  uint16_t total = 0;
  for (auto [from, to] : runs) total = uint16_t(total + (to - from));
  return total;
}

uint16_t Largest(const std::vector<std::pair<uint16_t, uint16_t>>& runs) {
  uint16_t largest = 0;
  for (auto [from, to] : runs) largest = std::max<uint16_t>(largest, uint16_t(to - from));
  return largest;
}

}  // namespace

uint16_t TVolume::FreeBlocks() const { return Total(FreeRuns(header_.EndBlock)); }
uint16_t TVolume::LargestFree() const { return Largest(FreeRuns(header_.EndBlock)); }
uint16_t TVolume::FreeBlocksOnDisc() const { return Total(FreeRuns(UsableEnd())); }
uint16_t TVolume::LargestFreeOnDisc() const { return Largest(FreeRuns(UsableEnd())); }

std::vector<uint8_t> TVolume::DirectoryBytesOf(const TVolumeHeader& header, const std::vector<TEntry>& files) const {
  std::vector<uint8_t> dir(DirectoryBytes, 0);
  std::memcpy(dir.data(), header.Raw, EntryBytes);
  PutWord(&dir[16], uint16_t(files.size()));
  for (size_t i = 0; i < files.size(); ++i) {
    uint8_t* e = &dir[(i + 1) * EntryBytes];
    const TEntry& f = files[i];
    PutWord(e, f.FirstBlock);
    PutWord(e + 2, f.NextBlock);
    PutWord(e + 4, f.Kind);
    e[6] = uint8_t(f.Name.size());
    std::memcpy(e + 7, f.Name.data(), f.Name.size());
    PutWord(e + 22, f.LastBytes);
    PutWord(e + 24, f.Date);
  }
  return dir;
}

std::string TVolume::Put(const std::string& name, uint16_t kind, const std::vector<uint8_t>& bytes, uint16_t date,
                         TImageChange& change) {
  change = {};
  std::vector<TEntry> files;
  for (const TEntry& e : files_)
    if (!EqualNoCase(e.Name, name)) files.push_back(e);
  if (files.size() >= MaxFiles)
    return "the directory of " + header_.Name + ": is full (" + std::to_string(MaxFiles) + " files)";

  const size_t blocks = (bytes.size() + BlockBytes - 1) / BlockBytes;
  // The replaced file stays where it is until the new directory is written.
  uint16_t first = 0;
  bool found = false;
  for (auto [from, to] : FreeRuns(UsableEnd())) {
    if (size_t(to - from) >= blocks) {
      first = from;
      found = true;
      break;
    }
  }
  if (!found && blocks == 0) {
    // A file of no blocks fits anywhere: after the last file.
    first = header_.DirectoryEnd;
    for (const TEntry& e : files) first = std::max(first, e.NextBlock);
    found = true;
  }
  if (!found) {
    return "no room on " + header_.Name + ": for " + name + ": it needs " + std::to_string(blocks) +
           " blocks, the largest free area has " + std::to_string(LargestFreeOnDisc());
  }

  TEntry entry;
  entry.FirstBlock = first;
  entry.NextBlock = uint16_t(first + blocks);
  entry.Kind = kind;
  entry.Name = name;
  entry.LastBytes = uint16_t(bytes.empty() ? 0 : bytes.size() - (blocks - 1) * BlockBytes);
  entry.Date = date;
  // Files of no blocks inside the new file's blocks move to its end: the
  // directory keeps every file after the one before it.
  for (TEntry& e : files)
    if (e.Blocks() == 0 && e.FirstBlock > entry.FirstBlock && e.FirstBlock < entry.NextBlock)
      e.FirstBlock = e.NextBlock = entry.NextBlock;
  files.push_back(entry);
  std::stable_sort(files.begin(), files.end(), [](const TEntry& a, const TEntry& b) {
    return a.FirstBlock != b.FirstBlock ? a.FirstBlock < b.FirstBlock : a.NextBlock < b.NextBlock;
  });

  std::vector<uint8_t> padded = bytes;
  padded.resize(blocks * BlockBytes, 0);
  WriteBlocks(first, padded, &change.Data);

  CommitDirectory(std::move(files), change);
  return {};
}

void TVolume::CommitDirectory(std::vector<TEntry> files, TImageChange& change) {
  TVolumeHeader header = header_;
  PutWord(header.Raw + 16, uint16_t(files.size()));
  const std::vector<uint8_t> dir = DirectoryBytesOf(header, files);
  std::vector<std::pair<size_t, size_t>> dirRanges;
  WriteBlocks(DirectoryFirstBlock, dir, &dirRanges);
  if (header.DirectoryEnd == DuplicatedEndBlock) WriteBlocks(DirectoryEndBlock, dir, &dirRanges);
  change.DirectoryBegin = dirRanges.front().first;
  change.DirectoryEnd = dirRanges.front().second;
  for (auto [from, to] : dirRanges) {
    change.DirectoryBegin = std::min(change.DirectoryBegin, from);
    change.DirectoryEnd = std::max(change.DirectoryEnd, to);
  }
  header_ = header;
  files_ = std::move(files);
}

std::string TVolume::Remove(const std::string& name, TImageChange& change) {
  change = {};
  const TEntry* entry = Find(name);
  if (!entry) return "no file " + name + " on " + header_.Name + ":";
  std::vector<TEntry> files;
  for (const TEntry& e : files_)
    if (&e != entry) files.push_back(e);
  CommitDirectory(std::move(files), change);
  return {};
}

std::string TVolume::Rename(const std::string& from, const std::string& to, TImageChange& change) {
  change = {};
  const TEntry* entry = Find(from);
  if (!entry) return "no file " + from + " on " + header_.Name + ":";
  std::string error;
  const std::string name = NormalizeFileName(to, error);
  if (name.empty()) return error;
  if (const TEntry* other = Find(name); other && other != entry)
    return header_.Name + ": already holds a file " + other->Name + " (remove it first)";
  std::vector<TEntry> files = files_;
  for (size_t i = 0; i < files_.size(); ++i)
    if (&files_[i] == entry) files[i].Name = name;
  CommitDirectory(std::move(files), change);
  return {};
}

std::string TVolume::Krunch(TImageChange& change) {
  change = {};
  for (const TEntry& e : files_)
    if (!OnDisc(e))
      return e.Name + " lies past the disc's " + std::to_string(ImageBlocks) + " blocks: the volume cannot be krunched";
  std::vector<TEntry> files = files_;
  uint16_t at = header_.DirectoryEnd;
  for (TEntry& e : files) {
    const uint16_t blocks = e.Blocks();
    if (e.FirstBlock != at) {
      // Moving down: a block is read before any later one is written over it.
      for (uint16_t b = 0; b < blocks; ++b) WriteBlocks(uint16_t(at + b), ReadBlocks(uint16_t(e.FirstBlock + b), 1), &change.Data);
      e.FirstBlock = at;
      e.NextBlock = uint16_t(at + blocks);
    }
    at = e.NextBlock;
  }
  if (change.Data.empty()) return {};
  CommitDirectory(std::move(files), change);
  return {};
}

std::vector<std::string> TVolume::Check(const std::vector<uint8_t>& image, TLayout layout) {
  std::vector<std::string> problems;
  if (image.size() != ImageBytes) {
    problems.push_back("the image holds " + std::to_string(image.size()) + " bytes, not " + std::to_string(ImageBytes));
    return problems;
  }
  TVolume volume(image, layout);
  const std::vector<uint8_t> dir = volume.ReadBlocks(DirectoryFirstBlock, 4);
  const uint8_t* e0 = dir.data();
  const uint16_t dirEnd = Word(e0 + 2), endBlock = Word(e0 + 14), count = Word(e0 + 16);
  std::string volName;
  if (Word(e0) != 0) problems.push_back("volume entry: its first block is " + std::to_string(Word(e0)) + ", not 0");
  if (dirEnd != DirectoryEndBlock && dirEnd != DuplicatedEndBlock)
    problems.push_back("volume entry: the directory ends at block " + std::to_string(dirEnd) + ", not 6 or 10");
  if (!ReadName(e0 + 6, MaxVolumeName, volName)) problems.push_back("volume entry: the volume name is not valid");
  if (endBlock <= dirEnd || endBlock > 2 * ImageBlocks)
    problems.push_back("volume entry: the volume ends at block " + std::to_string(endBlock) + ", which is impossible");
  if (count > MaxFiles) {
    problems.push_back("volume entry: " + std::to_string(count) + " files, more than the directory holds (" +
                       std::to_string(MaxFiles) + ")");
    return problems;
  }
  const uint16_t limit = endBlock;
  uint16_t previousEnd = (dirEnd == DuplicatedEndBlock) ? DuplicatedEndBlock : DirectoryEndBlock;
  std::vector<std::string> names;
  for (size_t i = 1; i <= count; ++i) {
    const uint8_t* e = e0 + i * EntryBytes;
    const uint16_t first = Word(e), next = Word(e + 2), kind = Word(e + 4), last = Word(e + 22);
    std::string name;
    const std::string where = "entry " + std::to_string(i);
    if (!ReadName(e + 6, MaxFileName, name)) {
      problems.push_back(where + ": the file name is not valid");
      name = "?";
    }
    const std::string what = where + " (" + name + ")";
    if (next < first) problems.push_back(what + ": ends (block " + std::to_string(next) + ") before it starts (block " + std::to_string(first) + ")");
    else if (first < previousEnd)
      problems.push_back(what + ": starts at block " + std::to_string(first) + ", inside the directory or the file before it (which ends at " + std::to_string(previousEnd) + ")");
    if (next > limit) problems.push_back(what + ": ends at block " + std::to_string(next) + ", past the volume's end " + std::to_string(endBlock));
    if (last > BlockBytes || (last == 0 && next > first)) problems.push_back(what + ": " + std::to_string(last) + " bytes in its last block");
    if ((kind & 0x0F) > kindFoto) problems.push_back(what + ": unknown kind " + std::to_string(kind & 0x0F));
    for (const std::string& n : names)
      if (name != "?" && EqualNoCase(n, name)) problems.push_back(what + ": a second file of that name");
    names.push_back(name);
    if (next >= first) previousEnd = std::max(previousEnd, next);
  }
  if (dirEnd == DuplicatedEndBlock) {
    // Only the entries in use: what lies after them is left over.
    const std::vector<uint8_t> copy = volume.ReadBlocks(DirectoryEndBlock, 4);
    const size_t used = (size_t(count) + 1) * EntryBytes;
    if (!std::equal(dir.begin(), dir.begin() + used, copy.begin()))
      problems.push_back("the copy of the directory in blocks 6-9 differs from blocks 2-5");
  }
  return problems;
}

}  // namespace psys
