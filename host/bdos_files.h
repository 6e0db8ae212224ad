// Drives A: to P: on host folders, served at the level of CP/M's BDOS: the
// file functions 13-40 of CP/M 2.2 (drives, files, DMA, user numbers,
// random access) performed natively on the folders' files. The machine's
// BDOS (host/bdos.cpp) hands them here while any folder is attached; the
// console functions stay its own.
//
// A folder's files are what CP/M sees of it: a host file is visible when
// its name, upper-cased, is an 8.3 name of CP/M's characters and it is a
// regular file (a symbolic link is neither shown nor followed); user 0 is
// the folder itself and user N its subfolder N, which must be a real folder.
// The position comes from the FCB on every call, so programs that seek by
// writing their FCB, or hold one file open through several FCBs, see what
// CP/M would show them. What is kept between calls: the names each folder
// held when it was last listed (listed again once the folder changes), and
// each open file's host file, size and a window of its data, written back
// on close, before any other call than a read or write, when the program
// waits for a key, when a run stops, on a fatal signal and at the end.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

constexpr int CpmDriveCount = 16;

struct TFolderDrive {
  std::string Path;       // empty: no folder on this drive
  bool ReadOnly = false;  // attached read-only (":ro")
  bool Attached() const { return !Path.empty(); }
};

// A folder drive as the command lines and the debug adapter name it: "PATH"
// or "PATH:ro" (read-only). False for an empty path.
bool ParseFolderText(std::string_view text, TFolderDrive& folder);
// A drive letter, A to P in either case: 0 to 15, or -1.
int FolderDriveOfLetter(char letter);

// An 8.3 name as CP/M keeps it: eight characters of name and three of type,
// upper case, padded with blanks, without attribute bits.
using TCpmName = std::array<char, 11>;

// A character a visible host name may hold (once upper-cased): letters,
// digits and ! # $ % & ' ( ) - @ ^ _ ` { } ~. Never a blank, '/', '.', a
// control character, or one the command line gives a meaning (* ? , ; : =
// < > [ ] | + \ ").
bool IsCpmNameCharacter(uint8_t c);
// The CP/M name of a host file name, false when it has none: one to eight
// characters, optionally a '.' and one to three more, all of them CP/M's.
bool CpmNameOfHostName(std::string_view host, TCpmName& name);
// The host name a made file gets: lower case, "name.typ", or "name" when
// the type is blank.
std::string HostNameOfCpmName(const TCpmName& name);
// "NAME.TYP" (or "NAME"), for messages.
std::string CpmNameText(const TCpmName& name);

// The data the BDOS gives out addresses of, in the machine's page above the
// program's memory (the loader's JP F400h at 0005h makes F400h the top):
// the disc parameter block (BDOS 31) and the allocation vector (BDOS 27).
constexpr uint16_t FolderDpbAddress = 0xF410;
constexpr uint16_t FolderAlvAddress = 0xF500;

// The disc every folder shows CP/M (BDOS 31): 2 KB blocks, 4096 of them
// (8 MB, the largest disc CP/M 2.2's record numbers reach), 1024 directory
// entries in the first 16 blocks, one 16 KB extent to a directory entry,
// no reserved tracks. The allocation vector marks the directory and every
// block beyond the host's free space (at most the disc's) as used, so a
// program that counts free blocks, such as STAT, finds the host's figure.
namespace folder_disc {
constexpr int BlockShift = 4;
constexpr int BlockRecords = 1 << BlockShift;  // 128-byte records a block
constexpr int Blocks = 4096;
constexpr int DirectoryEntries = 1024;
constexpr int DirectoryBlocks = DirectoryEntries * 32 / (BlockRecords * 128);
constexpr int ExtentRecords = 128;
constexpr uint32_t MaxRecords = 65536;  // r0-r1: a file's records CP/M 2.2 can reach
}  // namespace folder_disc

// A call that CP/M ends with its own error: "Bdos Err On A: R/O" (a write
// to a read-only drive), "Bdos Err On A: File R/O" (to a read-only file) or
// "Bdos Err On C: Select" (a drive with no folder and no image).
enum class TBdosError : uint8_t { None, ReadOnlyDisc, ReadOnlyFile, Select };
// "R/O", "File R/O", "Select".
std::string BdosErrorText(TBdosError error);

struct TBdosResult {
  // A = L, B = H (a byte result has H = 0).
  uint16_t HL = 0;
  TBdosError Error = TBdosError::None;
  int ErrorDrive = 0;
};

class TBdosFiles {
 public:
  TBdosFiles() = default;
  ~TBdosFiles();  // closes the host files it holds open
  TBdosFiles(const TBdosFiles&) = delete;
  TBdosFiles& operator=(const TBdosFiles&) = delete;

  std::array<TFolderDrive, CpmDriveCount> Folders;
  // Bit n: drive n holds a disc image. A file call there says once that
  // CP/M must be booted to use its files, and finds nothing.
  uint16_t ImageDrives = 0;

  // Called before this writes the machine's memory (an FCB, the DMA
  // record, the disc parameters): a history works out the steps so far.
  std::function<void()> BeforeMemoryWrite;
  // Lines for the "Debug out" page: host errors, refused names, calls to a
  // drive with no folder. Each is said once per kind where a program would
  // repeat it.
  std::function<void(const std::string&)> DebugLine;
  // Set: told one line for each file call, with its FCB's name and result
  // ("BDOS 15 open A:HELLO.ASM -> 00"). Unset, no line is made.
  std::function<void(const std::string&)> CallLine;

  // The state CP/M's BDOS keeps: the current drive and user, the DMA
  // address, the drives logged in and those write-protected by BDOS 28.
  int CurrentDrive = 0;
  int User = 0;
  uint16_t Dma = 0x0080;
  uint16_t LoginVector = 0;
  uint16_t ProtectVector = 0;

  // Whether any drive has a folder: the machine then serves functions 3-40.
  bool Attached() const;
  // A program starts: A: current, user 0, DMA 0080h, every drive read/write
  // and logged out but the current one; no file open, no search going on.
  void Start();
  // Closes every host file held open (a drive's folder is about to change),
  // its data written first.
  void CloseFiles();
  // Writes what the program wrote and the host files do not hold yet (the
  // files stay open). False when a host file refused some of it (said on
  // the Debug page).
  bool Flush();
  // From now on a fatal signal the process can catch (SIGINT, SIGTERM,
  // SIGHUP, SIGQUIT, SIGPIPE) first writes what the files wait for, then
  // does what it did before (ends the process). Until this object ends.
  void FlushOnFatalSignals();
  // The folder listings made so far (the names of a folder read with
  // readdir): a folder that does not change is listed once, whatever
  // the calls on it.
  uint64_t FolderListings() const { return FolderListings_; }

  // Performs BDOS function 12-40 (others give FFh) with DE as the program
  // gave it, on the machine's memory.
  TBdosResult Call(uint8_t function, uint16_t de, std::array<uint8_t, 65536>& memory);

  // Host files held open now; never more than MaxOpenFiles, however many
  // files a program opens and never closes.
  static constexpr size_t MaxOpenFiles = 8;
  // The window of an open file's data kept here: reads are served from it,
  // writes gathered in it.
  static constexpr size_t WindowBytes = 64 * 1024;
  size_t OpenFileCount() const { return Open_.size(); }

  // The folder of a drive's user: the drive's folder for user 0, its
  // subfolder "N" for user N.
  std::string UserFolder(int drive, int user) const;

 private:
  struct TFolderFile {
    TCpmName Name{};
    std::string Host;  // the name in the folder
    uint64_t Size = 0;
    bool ReadOnly = false;  // no write permission for the owner
  };
  struct TOpenFile {
    int Fd = -1;
    int Drive = 0, User = 0;
    TCpmName Name{};
    std::string Path;
    bool Writable = false;
    uint64_t LastUse = 0;
    uint64_t Size = 0;      // as the program sees it, what waits to be written included
    uint64_t HostSize = 0;  // as the host file has it
    // WindowBytes of the file from WindowAt (UINT64_MAX: none), bytes past
    // the file's end zero; DirtyFrom to DirtyTo of it wait to be written.
    std::vector<uint8_t> Window;
    uint64_t WindowAt = UINT64_MAX;
    size_t DirtyFrom = 0, DirtyTo = 0;
  };
  // The names a user's folder held when it was listed: the host name CP/M
  // sees for each CP/M name, in the order of the CP/M names. Taken again
  // when the folder is another one or has changed since (its time of
  // change), and at the next call when it changed just before the listing
  // (a change in the same tick of the host's clock would not show).
  struct TFolderNames {
    bool Listed = false;
    bool Recent = false;
    uint64_t Device = 0, Inode = 0;
    int64_t Changed = 0, Modified = 0;  // nanoseconds
    std::vector<std::pair<TCpmName, std::string>> Names;
  };
  struct TSearch {
    bool Active = false;
    bool Everything = false;  // dr = '?': every entry, free ones too
    int Drive = 0, User = 0;
    std::array<uint8_t, 15> Pattern{};
    size_t Next = 0;
    std::vector<std::array<uint8_t, 32>> Entries;  // the drive's whole directory
  };
  using TMemory = std::array<uint8_t, 65536>;

  // Which drive an FCB names (its dr: 0 the current one; past P: for
  // codes 17 to 30, which no drive answers). Logs a folder drive in.
  int FcbDrive(uint8_t dr);
  // False (and the Debug line, once) when drive has no folder; with nothing
  // there at all (no image either), the call ends in CP/M's select error.
  bool DriveUsable(int drive);
  bool DriveReadOnly(int drive) const;
  // The folder of a drive's user, open (O_DIRECTORY), or -1 with errno set:
  // the drive's folder for user 0 (a link the user gave is followed), its
  // subfolder "N" for user N, never through a link (made when make is set).
  // path gets the folder's name for messages.
  int OpenUserFolder(int drive, int user, bool make, std::string& path);
  // The names of a user's folder (folder: its descriptor), listed again
  // only when it has changed; null with errno set when it cannot be read.
  const TFolderNames* FolderNames(int drive, int user, int folder, bool again = false);
  // The visible files of a folder whose names match pattern (11 bytes, '?'
  // for any character; null: every file), in the order of their names; one
  // file for two host names that differ only in case (the one first in byte
  // order). Returns 0 or the host's error.
  int ListFolder(int drive, int user, const uint8_t* pattern, std::vector<TFolderFile>& files);
  // The one file of an exact name, or false.
  bool FindFile(int drive, int user, const TCpmName& name, TFolderFile& file);
  // The files a call on pattern acts on: by name when it has no '?'; with
  // a '?', those of them the directory shows (a folder may hold more).
  int FilesForCall(int drive, int user, const uint8_t* pattern, std::vector<TFolderFile>& files);
  // The host file, open (for writing when asked), from the ones held or
  // opened now; null with hostError set when it cannot be (0: not there).
  TOpenFile* OpenHostFile(int drive, int user, const TCpmName& name, bool forWriting, int& hostError,
                          std::string& path);
  // Let go (its data written first); false when the data could not be.
  bool CloseHostFile(int drive, int user, const TCpmName& name);
  bool CloseEntry(size_t index);
  // The waiting data of one file to its host file; false (and the Debug
  // line) when the host refused it, which loses that data.
  bool FlushFile(TOpenFile& file);
  // The window of the file that holds byte at; false when the data before
  // could not be written or the host file read (said on the Debug page).
  bool MoveWindow(TOpenFile& file, uint64_t at, uint8_t& code);
  // Async-signal-safe: every file's waiting data written, nothing said.
  void FlushForSignal();
  bool FlushAll();
  // The directory of a drive as CP/M would hold it: every user's files
  // (extent by extent) then free entries, DirectoryEntries in all.
  void ReadDirectory(int drive, std::vector<std::array<uint8_t, 32>>& entries);
  // The names of user's files that the directory of drive shows.
  void ShownNames(int drive, int user, std::vector<TCpmName>& names);
  // One directory entry (or the 32 bytes an open copies to an FCB) for
  // extent of the file; nextBlock numbers its blocks.
  void MakeEntry(const TFolderFile& file, int drive, int user, uint32_t extent, uint32_t& nextBlock,
                 uint8_t* entry) const;
  uint8_t Attributes(int drive, int user, const TCpmName& name) const;

  // The functions.
  uint8_t OpenFile(TMemory& m, uint16_t fcb);
  uint8_t CloseFile(TMemory& m, uint16_t fcb);
  uint8_t SearchFirst(TMemory& m, uint16_t fcb);
  uint8_t SearchNext(TMemory& m);
  uint8_t DeleteFile(TMemory& m, uint16_t fcb, TBdosResult& result);
  uint8_t ReadSequential(TMemory& m, uint16_t fcb);
  uint8_t WriteSequential(TMemory& m, uint16_t fcb, TBdosResult& result);
  uint8_t MakeFile(TMemory& m, uint16_t fcb, TBdosResult& result);
  uint8_t RenameFile(TMemory& m, uint16_t fcb, TBdosResult& result);
  uint8_t SetAttributes(TMemory& m, uint16_t fcb, TBdosResult& result);
  uint8_t ReadRandom(TMemory& m, uint16_t fcb);
  uint8_t WriteRandom(TMemory& m, uint16_t fcb, bool zeroFill, TBdosResult& result);
  uint8_t FileSize(TMemory& m, uint16_t fcb);
  void SetRandomRecord(TMemory& m, uint16_t fcb);
  void PutDiscParameters(TMemory& m);
  void PutAllocationVector(TMemory& m);

  // The transfer of one record between the DMA record and the file: 0,
  // or a CP/M result code.
  uint8_t ReadRecord(TMemory& m, uint16_t fcb, int drive, uint32_t record, TOpenFile* file = nullptr);
  // A write gives the file's records after it.
  uint8_t WriteRecord(TMemory& m, uint16_t fcb, int drive, uint32_t record, TBdosResult& result,
                      uint32_t& fileRecords);
  // rc and the allocation map of the extent the FCB is in, from the file's
  // records now.
  void SetExtentFields(TMemory& m, uint16_t fcb, uint32_t fileRecords);

  void Debug(const std::string& line);
  // A Debug line that a program may cause at every call, said once per key.
  void DebugOnce(const std::string& key, const std::string& line);
  void WriteMemory(TMemory& m, uint16_t address, uint8_t value);

  std::vector<TOpenFile> Open_;
  uint64_t UseClock_ = 0;
  TSearch Search_;
  // f1'-f4', t2' (system) and t3' (archived) of files, kept for the
  // session only (a host file has nowhere to keep them): bits 0-3 f1'-f4',
  // bit 4 t2', bit 5 t3'. Read-only goes to the host file's permission.
  std::map<std::string, uint8_t> Attributes_;
  std::map<std::string, bool> Said_;
  std::array<std::array<TFolderNames, 32>, CpmDriveCount> Names_;
  uint64_t FolderListings_ = 0;
  bool CatchesSignals_ = false;
  // Set while this object changes what it keeps: a signal then waits for
  // the end of the call (FlushOnFatalSignals).
  volatile int Busy_ = 0;
  friend void FlushFilesOnSignal(int signal);
  friend struct TBusy;
  bool MemoryWritten_ = false;  // in this call: BeforeMemoryWrite was told
  TBdosResult* Result_ = nullptr;  // the call's, while one is made
  std::string CallText_;        // this call's line, while CallLine is set
};
