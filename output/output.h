// The four passive outputs the emulation writes into while it runs: the
// status line, the "Debug out" page, the "Trace" page and the PC read-out.
// This is the model of those outputs; the desktop window shows it, the
// terminal runner copies debug lines to stderr, tests read it directly.
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Told of every change, so a window can show it. All methods have empty
// defaults; override what you show.
class TOutputListener {
 public:
  virtual ~TOutputListener() = default;
  virtual void StatusChanged(const std::string& /*text*/) {}
  virtual void DebugLineAdded(const std::string& /*line*/) {}
  // The trace text grew; `appended` is what was added after line-break
  // normalisation (may also be empty when nothing visible changed). A piece
  // of console output comes in one call, however many characters it holds.
  virtual void TraceChanged(const std::string& /*appended*/) {}
};

struct TOutputPages {
  // Status line: initial text "Status".
  std::string Status = "Status";

  // "Debug out" page and its "Show Debug Out" box (unticked at start).
  std::vector<std::string> DebugLines;
  bool ShowDebugOut = false;
  // When false the lines are handed to the listener but not kept here (a long
  // run of the terminal runner with --debug must not grow without bound).
  bool KeepDebugLines = true;

  // "Trace" page text, line breaks normalised to CR LF. It holds the newest
  // TraceTextLimit characters at most: when it grows beyond that, the oldest
  // quarter of it is dropped (a program printing for hours must not fill the
  // host's memory, and a page of a million characters is more than anybody
  // scrolls back through). The page in the window keeps the same bound.
  static constexpr size_t TraceTextLimit = size_t{1} << 20;
  std::string TraceText;
  // When false the trace is handed to the listener but not kept here (the
  // terminal runner has no trace page: what it would hold is on stdout).
  bool KeepTraceText = true;

  // PC read-out: "Show Z80 PC" box and the latest fetched PC. No text is
  // formatted per fetch; the window formats FetchPC when it repaints.
  bool ShowPC = false;
  bool FetchPCSeen = false;  // some fetch stored FetchPC while ShowPC was ticked
  uint16_t FetchPC = 0;

  TOutputListener* Listener = nullptr;

  void ShowStatus(const std::string& text);
  // Appended only while ShowDebugOut is ticked.
  void DebugOut(const std::string& line);
  void DebugOutAlways(const std::string& line);
  // One character to the trace page; every CR or LF that is not part of a
  // CR LF pair becomes one.
  void TraceOut(uint8_t c);
  // The same for every character of a piece of output, told to the listener
  // once: the cost is a matter of the characters, not of the calls.
  void TraceOutText(std::string_view text);
  void ShowFetchPC(uint16_t pc) {
    if (ShowPC) {
      FetchPC = pc;
      FetchPCSeen = true;
    }
  }
  // Text of the PC label: "Z80 addr" until a PC has been shown, then HexWord.
  std::string PCLabelText() const;
};
