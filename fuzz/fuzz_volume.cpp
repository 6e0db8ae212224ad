// p-System volumes. The input is a directory (blocks 2-5) and the start of
// the data blocks of a disc image, in either layout, plus a file to put. A
// volume that opens lists files in order, inside it, with free blocks that
// add up; a put that is refused leaves the image byte for byte as it was;
// one that is done reads back identically from the image alone, leaves
// every other file where and as it was, and changes no byte outside the
// ranges it says it wrote.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "disc/psystem_volume.h"
#include "fuzz/check.h"

using namespace psys;

namespace {

// Free blocks as the directory implies them: the blocks after the directory
// up to end that no file covers (files are in order and do not overlap).
// End is the volume's own end for the counts the p-System's Filer gives,
// and no further than the disc for the ones a put uses.
unsigned ExpectedFree(const TVolume& v, unsigned end) {
  const unsigned first = v.Header().DirectoryEnd;
  if (end <= first) return 0;
  unsigned used = 0;
  for (const TEntry& e : v.Files()) {
    const unsigned from = std::max<unsigned>(e.FirstBlock, first), to = std::min<unsigned>(e.NextBlock, end);
    if (to > from) used += to - from;
  }
  return end - first - used;
}

// The largest run of such blocks: a file of no blocks takes no room.
unsigned ExpectedLargest(const TVolume& v, unsigned end) {
  unsigned at = v.Header().DirectoryEnd, largest = 0;
  for (const TEntry& e : v.Files()) {
    if (e.Blocks() == 0) continue;
    const unsigned to = std::min<unsigned>(e.FirstBlock, end);
    if (to > at) largest = std::max(largest, to - at);
    at = std::max<unsigned>(at, e.NextBlock);
  }
  if (end > at) largest = std::max(largest, end - at);
  return largest;
}

void CheckVolume(const TVolume& v) {
  uint16_t previousEnd = v.Header().DirectoryEnd;
  FUZZ_CHECK(v.Files().size() <= MaxFiles, "too many files");
  for (const TEntry& e : v.Files()) {
    FUZZ_CHECK(e.FirstBlock >= previousEnd && e.NextBlock >= e.FirstBlock && e.NextBlock <= v.Header().EndBlock,
               "files out of order or outside the volume: " + e.Name);
    previousEnd = e.NextBlock;
    FUZZ_CHECK(v.ReadFile(e).size() == e.Bytes(), "a file reads as another size: " + e.Name);
    FUZZ_CHECK(v.Find(e.Name) != nullptr, "a file listed is not found: " + e.Name);
  }
  const unsigned volumeEnd = v.Header().EndBlock, discEnd = std::min<unsigned>(volumeEnd, ImageBlocks);
  FUZZ_CHECK(v.FreeBlocks() == ExpectedFree(v, volumeEnd),
             "free blocks " + std::to_string(v.FreeBlocks()) + ", expected " + std::to_string(ExpectedFree(v, volumeEnd)));
  FUZZ_CHECK(v.LargestFree() == ExpectedLargest(v, volumeEnd),
             "largest free area " + std::to_string(v.LargestFree()) + ", expected " +
                 std::to_string(ExpectedLargest(v, volumeEnd)));
  FUZZ_CHECK(v.FreeBlocksOnDisc() == ExpectedFree(v, discEnd), "free blocks on the disc " +
                                                                    std::to_string(v.FreeBlocksOnDisc()) +
                                                                    ", expected " + std::to_string(ExpectedFree(v, discEnd)));
  FUZZ_CHECK(v.LargestFreeOnDisc() == ExpectedLargest(v, discEnd),
             "largest free area on the disc " + std::to_string(v.LargestFreeOnDisc()) + ", expected " +
                 std::to_string(ExpectedLargest(v, discEnd)));
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 13 + i / 509);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // [flags][put size, 2 bytes][name][directory, up to 2048 bytes][data blocks ...]
  if (size < 4) return 0;
  const uint8_t flags = data[0];
  const size_t putBytes = (size_t(data[1]) | size_t(data[2]) << 8) * 5;  // up to 327,675
  const uint8_t nameByte = data[3];
  data += 4;
  size -= 4;
  const TLayout layout = (flags & 1) ? TLayout::Plain : TLayout::Interleaved;
  std::vector<uint8_t> image(ImageBytes, 0);
  // The bytes go in block by block from block 2, as the layout places them.
  for (size_t i = 0; i < size && i < size_t(ImageBlocks - 2) * BlockBytes; ++i) {
    const size_t logical = (2 * BlockBytes + i) / SectorBytes;
    image[SectorOffset(layout, logical) + i % SectorBytes] = data[i];
  }

  std::string error;
  // check reads any image, and finds a fault in every directory Open refuses.
  const std::vector<std::string> faults = TVolume::Check(image, layout);
  std::optional<TVolume> opened =
      TVolume::Open(image, (flags & 2) ? std::optional<TLayout>(layout) : std::nullopt, error);
  if (!opened) {
    FUZZ_CHECK(!error.empty(), "refused without a reason");
    if (flags & 2) FUZZ_CHECK(!faults.empty(), "check finds no fault where Open refuses: " + error);
    return 0;
  }
  TVolume& v = *opened;
  CheckVolume(v);

  // A krunch keeps every file's bytes and leaves one free area.
  {
    TVolume k = v;
    TImageChange kc;
    if (k.Krunch(kc).empty()) {
      FUZZ_CHECK(k.Files().size() == v.Files().size(), "krunch lost a file");
      for (size_t i = 0; i < v.Files().size(); ++i)
        FUZZ_CHECK(k.ReadFile(k.Files()[i]) == v.ReadFile(v.Files()[i]), "krunch changed " + v.Files()[i].Name);
      FUZZ_CHECK(k.LargestFree() == k.FreeBlocks(), "krunch left more than one free area");
    }
  }

  const std::vector<uint8_t> imageBefore = v.Image();
  const std::vector<TEntry> filesBefore = v.Files();
  std::vector<std::vector<uint8_t>> contentsBefore;
  for (const TEntry& e : filesBefore) contentsBefore.push_back(v.ReadFile(e));
  // A put goes only where the disc has blocks.
  const uint16_t largestBefore = v.LargestFreeOnDisc();

  // The name: one of the files there (a replacement) or a new one.
  std::string name = "NEW" + std::to_string(nameByte & 0x3F) + ((flags & 4) ? ".TEXT" : ".DATA");
  if ((flags & 8) && !filesBefore.empty()) name = filesBefore[nameByte % filesBefore.size()].Name;
  const uint16_t kind = KindForName(name);
  const std::vector<uint8_t> bytes = Pattern(putBytes, nameByte);
  const size_t blocks = (bytes.size() + BlockBytes - 1) / BlockBytes;

  TImageChange change;
  const std::string refused = v.Put(name, kind, bytes, PackDate(2026, 12, 13), change);
  if (!refused.empty()) {
    FUZZ_CHECK(v.Image() == imageBefore, "a refused put changed the image");
    FUZZ_CHECK(v.Files().size() == filesBefore.size(), "a refused put changed the directory");
    FUZZ_CHECK(change.Data.empty() && change.DirectoryBegin == change.DirectoryEnd, "a refused put has writes");
    if (refused.find("no room") != std::string::npos)
      FUZZ_CHECK(blocks > largestBefore, "refused for room though the largest free area holds it: " + refused);
    return 0;
  }
  FUZZ_CHECK(blocks <= largestBefore || blocks == 0, "put into less room than it needs");

  // Nothing outside the ranges said to be written changed.
  std::vector<bool> written(ImageBytes, false);
  for (auto [from, to] : change.Data)
    for (size_t i = from; i < to; ++i) written[i] = true;
  for (size_t i = change.DirectoryBegin; i < change.DirectoryEnd; ++i) written[i] = true;
  for (size_t i = 0; i < ImageBytes; ++i)
    FUZZ_CHECK(written[i] || v.Image()[i] == imageBefore[i], "byte " + std::to_string(i) + " changed unannounced");

  // The image alone gives the new directory: the file put, and the others.
  std::optional<TVolume> back = TVolume::Open(v.Image(), layout, error);
  FUZZ_CHECK(back.has_value(), "the image after a put does not open: " + error);
  CheckVolume(*back);
  const TEntry* put = back->Find(name);
  FUZZ_CHECK(put != nullptr, "the file put is not there");
  FUZZ_CHECK(put->Blocks() == blocks && put->FileKind() == kind, "the file put has another size or kind");
  FUZZ_CHECK(back->ReadFile(*put) == bytes, "the file put reads back otherwise");
  for (size_t i = 0; i < filesBefore.size(); ++i) {
    const TEntry& e = filesBefore[i];
    if (SameName(e.Name, name)) continue;  // replaced
    const TEntry* now = nullptr;
    for (const TEntry& f : back->Files())
      if (f.Name == e.Name && f.Kind == e.Kind && (e.Blocks() == 0 || f.FirstBlock == e.FirstBlock))
        now = &f;
    FUZZ_CHECK(now != nullptr, "a file went missing or moved: " + e.Name);
    // A file of no blocks may move out of the new file's way.
    FUZZ_CHECK(now->NextBlock - now->FirstBlock == e.Blocks(), "a file changed its size: " + e.Name);
    FUZZ_CHECK(back->ReadFile(*now) == contentsBefore[i], "a file changed: " + e.Name);
  }
  return 0;
}
