// A Pascal source from the host compiled by the p-System's own compiler on
// the system discs the user names, with no key typed by anyone: the discs
// are copied (the user's images are never written), a work volume of its
// own takes the source as a .TEXT file (and the files its (*$I name*)
// includes name beside it, as INC1.TEXT ..., the directives naming them so),
// the system boots, and the compiler's questions
// are answered as they come. What it prints is read back as errors, and
// the code file and its listing are taken from the work volume.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/machine.h"
#include "pascal/pascal_errors.h"
#include "pascal/psystem_session.h"

namespace pascal {

// The work volume's name, and the names the source, code and listing get on it.
constexpr char WorkVolume[] = "PZWORK";

struct TCompileOptions {
  std::array<std::string, 4> Drives;  // images for drives A-D (#4, #5, #9, #10); A boots
  std::string SourcePath;             // the Pascal source on the host
  std::string BootProgram;            // PASCAL.COM
  uint64_t TStateLimit = 20'000'000'000ull;  // between two keys (the boot, a step of the compile, the run)
};

// A host file the program uses: put on a volume before the run, copied back after.
struct THostFile {
  std::string Volume;  // a volume's name (as the p-System writes it, without ':'), or empty: the work volume
  std::string Name;    // the file's name on the volume
  std::string Path;    // on the host
};

struct TRunError {
  std::string Text;     // "Divide by zero", as the system wrote it
  int Segment = -1, Procedure = -1, Offset = -1;
  std::string SegmentName;  // IV names the segment
};

class TPascalWork {
 public:
  TPascalWork(TMachine& machine, TCompileOptions options);
  ~TPascalWork();
  TPascalWork(const TPascalWork&) = delete;
  TPascalWork& operator=(const TPascalWork&) = delete;

  // Copies the discs (their workfile SYSTEM.WRK.TEXT and .CODE left off
  // the copy of the boot disc, so that the compiler asks for the text and a
  // code file it writes there is this compile's) and makes the work volume
  // with the source on it. Returns the reason when it cannot (a disc
  // missing or no p-System volume, a source that is no plain text, no
  // drive left for the work volume).
  std::string Prepare();
  // Boots the system to its command prompt (the line it writes before it
  // waits for a key). Returns the reason when it does not get there.
  std::string Boot();

  // Compiles the source. Returns the reason when the compiler could not be
  // driven at all; errors in the source come back in Errors.
  std::string Compile();
  std::vector<TCompileError> Errors;
  bool Compiled = false;           // a code file was written
  std::vector<uint8_t> Code;       // the code file's bytes
  std::string Listing;             // the listing, plain text
  // What the compiler wrote while it compiled (procedure names, line numbers).
  std::function<void(std::string_view)> Progress;

  // Puts the host files on their volumes (before Run). Returns the reason
  // when one cannot be put; nothing is then put.
  std::string PutFiles(const std::vector<THostFile>& files);
  // Copies the host files back from their volumes (after Run); a file the
  // program did not leave on its volume is named in the answer (and its
  // host file left alone).
  std::string GetFiles(const std::vector<THostFile>& files);

  // Runs the compiled program: its output goes to Output as it comes, keys
  // come from Input (a key, or -1 at the end of the input). Returns the
  // reason when the program could not be started; a run-time error comes
  // back in RunError (Text empty when it ended normally).
  std::string Run(const std::function<void(std::string_view)>& output, const std::function<int()>& input);
  TRunError RunErrorSeen;
  bool InputEnded = false;         // the program wanted input after the end of Input

  // The source lines as put on the work volume (tabs expanded), from 1.
  const std::vector<std::string>& SourceLines() const { return sourceLines_; }
  // The source and the files its includes name, in the compiler's order.
  const TSourceSet& Sources() const { return sources_; }
  // The file and line (from 1) of the listing's line number (the compiler
  // numbers the lines in the order it reads them, includes and all); false
  // when the number is past them. line's text comes with tabs expanded.
  bool PlaceOfListingLine(int number, std::string& file, int& line, std::string& text) const;
  const std::map<int, std::string>& Messages() const { return messages_; }
  // The temporary files (the discs' copies), then their folder: what to
  // remove when the process is ended by a signal.
  std::vector<std::string> TemporaryPaths() const {
    std::vector<std::string> paths = temporaries_;
    if (!dir_.empty()) paths.push_back(dir_);
    return paths;
  }
  // The console's output so far (for a failure's explanation).
  std::string ConsoleOutput() const;

 private:
  // The row the console shows last (escape sequences taken out).
  std::string LastRow(size_t from) const;
  bool AtPrompt(const std::string& row) const;
  // The key of the command whose word starts with word ("C(omp"), or 0.
  char CommandKey(const std::string& word) const;
  int DriveOfVolume(const std::string& volume) const;

  TMachine& m_;
  TCompileOptions options_;
  std::unique_ptr<TPsystemSession> session_;
  std::string dir_;                          // the temporary folder
  std::array<std::string, 4> copies_;        // the discs' copies
  int workDrive_ = -1;
  std::string prompt_;                       // the command prompt as the system wrote it
  std::vector<std::string> sourceLines_;
  std::vector<std::string> hostLines_;       // the source's lines as the host has them
  TSourceSet sources_;
  int firstLineShift_ = 0;                   // characters put before the first line
  std::string codeName_;                     // what X(ecute is answered with
  std::map<int, std::string> messages_;
  std::vector<std::string> temporaries_;
};

}  // namespace pascal
