#include "dap/dap_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "debug/code_view.h"
#include "host/ccp.h"
#include "dap/dap_c_values.h"
#include "session/debug_files.h"
#include "dap/dap_arguments.h"
#include "debug/debugger.h"
#include "profile/profile_files.h"
#include "profile/profiler.h"
#include "debug/source_map.h"
#include "debug/source_step.h"
#include "host/host_texts.h"
#include "host/loader.h"
#include "host/machine.h"
#include "host/run_control.h"
#include "platform/platform.h"
#include "text/text.h"

using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// ---- texts -------------------------------------------------------------------------------

constexpr char DapUsage[] =
    "Usage: pz80-run --dap | --dap-port N\n"
    "Serves one Debug Adapter Protocol client: on stdin and stdout (--dap), or on one\n"
    "connection to TCP port N of 127.0.0.1 (--dap-port; 0 picks a free port, which is\n"
    "written to stderr). The client's launch request names the program.\n";
constexpr char ErrPrefix[] = "pz80-run: ";
constexpr char ErrDapArgs[] = "--dap and --dap-port take no other options (the launch request names the program)";
constexpr char ErrPort[] = "--dap-port wants a port number 0..65535: ";
constexpr char ErrSocket[] = "cannot listen on 127.0.0.1:";
constexpr char Listening[] = "pz80-run: waiting for a debug adapter client on 127.0.0.1:";

constexpr char ErrMalformed[] = "malformed message: ";
constexpr char ErrNotRequest[] = "not a request: a JSON object with \"type\": \"request\" and a \"command\" is wanted";
constexpr char ErrUnknown[] = "unknown request: ";
constexpr char ErrDeep[] = "nested deeper than 64 levels";
constexpr char ErrInternal[] = "internal error: ";
constexpr char ErrGranularity[] = "bad arguments: granularity: statement, line or instruction is wanted, not ";
constexpr char ErrNotLaunched[] = "no program launched yet";
constexpr char ErrLaunchedAlready[] = "a program is launched already";
constexpr char ErrRunning[] = "the program is running (pause it first)";
constexpr char ErrEnded[] = "the program has ended";
constexpr char ErrNoProgram[] =
    "launch wants \"program\": the CP/M program file to run (or \"dirs\" and no program, for CP/M's A> prompt)";
constexpr char ErrAddress[] = "not an address: ";
constexpr char ErrTerminal[] = "unknown terminal (none, soroc, adm3a, vt52, vt100 or terak): ";
constexpr char ErrClock[] = "not a clock (\"max\", or MHz from 0.1 to 1000 with at most 3 decimals): ";
constexpr char ErrDrive[] = "drives: a drive is A, B, C or D: ";
constexpr char ErrImage[] = "cannot use image ";
constexpr char ErrDirDrive[] = "dirs: a drive is A to P: ";
constexpr char ErrDirPath[] = "dirs: a folder is PATH or PATH:ro: ";
constexpr char ErrDirTwice[] = "a drive has an image or a folder, not both: ";
constexpr char ErrNamedTwice[] = " named twice: ";  // drives: drive B + this + the second
constexpr char ErrNoFileName[] = ": a file name is wanted, not \"\"";
constexpr char ErrSameOutput[] = "profile and coverage name one file (each wants its own): ";
constexpr char ErrFolder[] = "cannot use folder ";
constexpr char ErrNotFolder[] = "not a folder";
constexpr char ErrHistory[] = "history: no memory for a history of ";
constexpr char ErrNoHistory[] = "no history to step back into (launch with \"history\" above 0)";
constexpr char ErrHistoryStart[] = "at the start of the history";
constexpr char ErrHitCount[] = "a hit condition is a count: 3, >= 3 or > 2";
constexpr char ErrNoCode[] = "no code at or after this line";
constexpr char ErrNoSource[] = "no list file maps this source";
constexpr char ErrNoSuchVariable[] = "no such variable: ";
constexpr char ErrNotRegisters[] = "only registers and flags can be set";
constexpr char ErrValue[] = "not a value: ";
constexpr char ErrCannotWatch[] = "registers cannot be watched; memory can";
constexpr char ErrDataId[] = "not a data breakpoint id: ";
constexpr char ErrAccessType[] = "access type is read, write or readWrite: ";
constexpr char ErrBase64[] = "data is not base64";
constexpr char NoteListFile[] = "source lines from ";
constexpr char NoteNoListFile[] =
    "no list file found (assemble with z80asm --list=FILE.lst, or compile C with sdcc --debug): debugging by "
    "instructions";
constexpr char NoteHistory[] = "history of ";
constexpr char NoteHistory2[] = " instructions for step back";
constexpr char NoteClock[] = "the machine keeps a clock of ";
constexpr char NoteClock2[] = " MHz in real time";
constexpr char NoteProfile[] = "profile (callgrind format) written to ";
constexpr char NoteCoverage[] = "coverage (lcov tracefile) written to ";
constexpr char NoteCounting[] = "counting ";  // + what + " for " + the files
constexpr char NoteCountingProfile[] = "T-states, instructions and calls";
constexpr char NoteCountingCoverage[] = "instructions";
constexpr char NoteKeys[] = "keys for the program: type > and the text in this console (> alone is Enter)";

// The variables references of the scopes; the same for every frame, as the
// processor has one set of registers.
enum TScopeRef : int { RefRegisters = 1, RefFlags = 2, RefAlternate = 3, RefSymbols = 4 };

constexpr size_t MostSymbolsShown = 1000;
constexpr int MostFrames = 32;
constexpr size_t MostMessage = 16 * 1024 * 1024;
// No request nests deeper than a few levels: deeper JSON is refused before
// it is parsed, so that nothing that walks it recursively can run out of stack.
constexpr int MostNesting = 64;
// The farthest a readMemory or disassemble may reach from its address, and
// the most bytes it reads: beyond 64 KB everything is outside memory anyway.
constexpr int64_t MostOffset = int64_t(1) << 32;
// disassemble goes back this many instructions as the code view does, each
// a vote of several decodings; farther back it decodes from 0000 once.
constexpr int MostVotedSteps = 256;

// The debugger's own four and two hexadecimal digits, of the low bits.
std::string Hex4(uint32_t v) { return HexWord(static_cast<uint16_t>(v)); }
std::string Hex2(uint32_t v) { return HexByte(static_cast<uint8_t>(v)); }
std::string Reference(uint16_t address) { return "0x" + Hex4(address); }

// ---- base64 ------------------------------------------------------------------------------

constexpr char Base64Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string ToBase64(const uint8_t* data, size_t size) {
  std::string out;
  for (size_t i = 0; i < size; i += 3) {
    const uint32_t n = uint32_t(data[i]) << 16 | (i + 1 < size ? uint32_t(data[i + 1]) << 8 : 0) |
                       (i + 2 < size ? uint32_t(data[i + 2]) : 0);
    out += Base64Chars[n >> 18 & 63];
    out += Base64Chars[n >> 12 & 63];
    out += i + 1 < size ? Base64Chars[n >> 6 & 63] : '=';
    out += i + 2 < size ? Base64Chars[n & 63] : '=';
  }
  return out;
}

bool FromBase64(const std::string& text, std::vector<uint8_t>& out) {
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=' || c == '\r' || c == '\n') continue;
    const char* p = std::strchr(Base64Chars, c);
    if (!p || c == '\0') return false;
    bits = bits << 6 | uint32_t(p - Base64Chars);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(uint8_t(bits >> count));
    }
  }
  return true;
}

// "3", ">= 3", "> 2": the debugger's hit count (pauses from that time on).
bool ParseHitCount(std::string text, uint32_t& count) {
  std::erase_if(text, [](char c) { return c == ' ' || c == '\t'; });
  int add = 0;
  if (text.rfind(">=", 0) == 0) text.erase(0, 2);
  else if (text.rfind(">", 0) == 0) {
    text.erase(0, 1);
    add = 1;
  }
  if (text.empty() || text.size() > 9) return false;
  uint32_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + uint32_t(c - '0');
  }
  count = n + uint32_t(add);
  return true;
}

// ---- the wire ----------------------------------------------------------------------------

// Content-Length framed messages on a pair of descriptors.
//
// A header is lines of "Name: value" up to an empty line, one of them
// Content-Length; lines may end in CR LF or in LF alone. A frame that is not
// one (no length, a length that is no number, stray bytes, a body longer than
// its length said) is a fault told once, and reading goes on at the next
// Content-Length in the input, so that one bad frame costs only itself.
class TDapWire {
 public:
  TDapWire(int in, int out) : In_(in), Out_(out) {}
  bool Ended = false;  // the input ended or failed; the output failed

  // A whole message's body when one has arrived, waiting at most timeoutMs
  // (-1: for as long as it takes). error receives a framing fault.
  bool Receive(std::string& body, int timeoutMs, std::string& error) {
    for (;;) {
      if (Stashed_) {
        Stashed_ = false;
        body = std::move(StashedBody_);
        error = std::move(StashedError_);
        return error.empty();
      }
      if (TakeMessage(body, error)) return true;
      if (!error.empty() || Ended) return false;
      pollfd p{In_, POLLIN, 0};
      const int r = ::poll(&p, 1, timeoutMs);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      char buffer[65536];
      const ssize_t n = ::read(In_, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        Ended = true;
        return false;
      }
      Buffer_.append(buffer, size_t(n));
      timeoutMs = 0;
    }
  }

  void Send(const json& message) {
    if (Ended && FailedOut_) return;
    const std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
    const std::string text = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(Out_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        Ended = FailedOut_ = true;
        return;
      }
      done += size_t(n);
    }
  }

  int InputFd() const { return In_; }
  // Whether a whole message (or a fault) has been read and waits.
  bool HasBuffered() {
    if (!Stashed_) Stashed_ = TakeMessage(StashedBody_, StashedError_) || !StashedError_.empty();
    return Stashed_;
  }

 private:
  static constexpr char Key[] = "content-length";
  static constexpr size_t MostHeader = 65536;

  // Where "Content-Length" starts in the buffer at or after from, in any case.
  size_t FindKey(size_t from, size_t to) const {
    const size_t n = sizeof Key - 1;
    for (size_t i = from; i + n <= to; ++i) {
      size_t k = 0;
      while (k < n && std::tolower(static_cast<unsigned char>(Buffer_[i + k])) == Key[k]) ++k;
      if (k == n) return i;
    }
    return std::string::npos;
  }

  // Drops the bytes of a bad frame up to the next Content-Length; false
  // while none has come.
  bool Resynchronise() {
    const size_t at = FindKey(0, Buffer_.size());
    if (at == std::string::npos) {
      // The key may be arriving in pieces: its first letters are kept.
      const size_t keep = std::min(Buffer_.size(), sizeof Key - 2);
      Buffer_.erase(0, Buffer_.size() - keep);
      return false;
    }
    Buffer_.erase(0, at);
    Resync_ = false;
    return true;
  }

  // Takes a whole message off the buffer; false with error for a fault,
  // false without for a message not yet whole.
  bool TakeMessage(std::string& body, std::string& error) {
    if (Skip_ > 0) {
      const size_t n = std::min(Skip_, Buffer_.size());
      Buffer_.erase(0, n);
      Skip_ -= n;
      if (Skip_ > 0) return false;
    }
    if (Resync_ && !Resynchronise()) return false;
    // Blank lines between messages are no fault.
    const size_t first = Buffer_.find_first_not_of("\r\n");
    Buffer_.erase(0, first == std::string::npos ? Buffer_.size() : first);
    // The header ends at an empty line.
    size_t end = std::string::npos, bodyStart = 0;
    for (size_t i = Buffer_.find('\n'); i != std::string::npos; i = Buffer_.find('\n', i + 1)) {
      if (i + 1 < Buffer_.size() && Buffer_[i + 1] == '\n') {
        end = i;
        bodyStart = i + 2;
        break;
      }
      if (i + 2 < Buffer_.size() && Buffer_[i + 1] == '\r' && Buffer_[i + 2] == '\n') {
        end = i;
        bodyStart = i + 3;
        break;
      }
    }
    if (end == std::string::npos) {
      if (Buffer_.size() <= MostHeader) return false;
      error = "a header of more than 64 KB";
      Buffer_.erase(0, 1);
      Resync_ = true;
      return false;
    }
    // Its lines.
    bool sound = true;       // every line is "Name: value"
    bool lengthSeen = false;
    bool lengthNumber = false;
    std::string lengthText;
    size_t length = 0;
    for (size_t pos = 0; pos <= end;) {
      size_t eol = Buffer_.find('\n', pos);
      if (eol == std::string::npos || eol > end) eol = end;
      std::string_view line(Buffer_.data() + pos, eol - pos);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      pos = eol + 1;
      const size_t colon = line.find(':');
      if (colon == 0 || colon == std::string_view::npos ||
          line.substr(0, colon).find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-") !=
              std::string_view::npos) {
        sound = false;
        break;
      }
      std::string name(line.substr(0, colon));
      for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
      if (name != Key || lengthSeen) continue;
      lengthSeen = true;
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      lengthText = std::string(value.substr(0, 20));
      lengthNumber = !value.empty() && value.size() <= 9 && value.find_first_not_of("0123456789") == std::string_view::npos;
      if (lengthNumber) length = size_t(std::stoul(lengthText));
    }
    if (!sound) {
      // Stray bytes before a header: dropped up to it, which is then read.
      const size_t at = FindKey(1, end);
      if (at != std::string::npos) {
        error = std::to_string(at) + " bytes outside a message skipped";
        Buffer_.erase(0, at);
        return false;
      }
      error = "a header line that is not \"Name: value\"";
    } else if (!lengthSeen) {
      error = "a header without a Content-Length";
    } else if (!lengthNumber) {
      error = "a Content-Length that is not a number: " + lengthText;
    } else if (length > MostMessage) {
      Buffer_.erase(0, bodyStart);
      Skip_ = length;
      error = "a message of more than 16 MB";
      return false;
    }
    if (!error.empty()) {
      // The body that may follow is the bad frame's too.
      Buffer_.erase(0, bodyStart);
      Resync_ = true;
      return false;
    }
    if (Buffer_.size() < bodyStart + length) return false;
    body = Buffer_.substr(bodyStart, length);
    Buffer_.erase(0, bodyStart + length);
    return true;
  }

  int In_, Out_;
  bool FailedOut_ = false;
  std::string Buffer_;
  size_t Skip_ = 0;       // bytes of a message too large still to drop
  bool Resync_ = false;   // dropping a bad frame up to the next Content-Length
  bool Stashed_ = false;  // HasBuffered took a message or a fault off the buffer
  std::string StashedBody_, StashedError_;
};

// ---- the platform ------------------------------------------------------------------------

class TDapSession;

// The machine's platform under the adapter: waiting means serving the
// client (and reading the keyboard, if any); messages become output events.
class TDapPlatform : public IPlatform {
 public:
  explicit TDapPlatform(TDapSession& session) : Session_(session) {}
  void ProcessMessages() override {}
  void ProcessAllMessages() override;
  void WaitMessage() override;
  void WaitMessageFor(int milliseconds) override;
  bool QuitRequested() override;
  [[noreturn]] void TerminateProcess(int exitCode) override {
    std::fflush(stdout);
    std::_Exit(exitCode);
  }
  void ShowMessage(const std::string& text) override;
  void Beep() override {}
  void Sleep(int) override {}
  void SetClipboardText(const std::string&) override {}
  std::string ExecutableDir() override {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    const std::string exe(path, size_t(length));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash);
  }

 private:
  TDapSession& Session_;
};

// ---- the session -------------------------------------------------------------------------

class TDapSession {
 public:
  TDapSession(int in, int out, int keyFd, TTerminalNames terminalNames)
      : Wire_(in, out), KeyFd_(keyFd), TerminalNames_(std::move(terminalNames)), Platform_(*this) {}
  int Serve();

  // Waits for the client's next message (and keys) at most timeoutMs and
  // handles what came.
  void Wait(int timeoutMs);
  bool Quit() const { return Quit_; }
  void Console(const std::string& text, const char* category = "console");
  bool BreakPending() const { return BreakPending_; }

 private:
  // Requests. Each takes its arguments through the one checked reader.
  struct TRequest {
    int64_t Seq = 0;
    std::string Command;
    bool Answered = false;
  };
  void Handle(const std::string& body);
  void HandleMessage(TRequest& request, const std::string& body);
  void RunRequest(TRequest& request, const TDapArguments& args);
  void Respond(TRequest& request, json body);
  void Fail(TRequest& request, const std::string& message);
  json HandleRequest(const std::string& command, const TDapArguments& args, bool& handled);
  json Initialize();
  json Launch(const TDapArguments& args);
  json SetBreakpoints(const TDapArguments& args);
  json SetInstructionBreakpoints(const TDapArguments& args);
  json DataBreakpointInfo(const TDapArguments& args);
  json SetDataBreakpoints(const TDapArguments& args);
  json StackTrace(const TDapArguments& args);
  json Scopes(const TDapArguments& args);
  json Variables(const TDapArguments& args);
  json SetVariable(const TDapArguments& args);
  json Evaluate(const TDapArguments& args);
  json ReadMemory(const TDapArguments& args);
  json WriteMemory(const TDapArguments& args);
  json Disassemble(const TDapArguments& args);

  // Running.
  void RequireStopped() const;
  void StartRun(bool stopOnEntry);
  void AfterRun();
  void Resume(const std::string& command, bool lines);
  void OnStop(const TDebugStop& stop);
  void OnPause();
  bool ContinueLineStep();
  void ReportStop();
  void StepBackBy(bool lines);

  // Helpers.
  uint16_t AddressOf(const TDapArguments& args, const char* name) const;
  uint16_t AddressOf(const std::string& text, const std::string& what) const;
  int64_t StartOf(const TDapArguments& args) const;
  json SourceOf(int file) const;
  json FrameAt(int id, uint16_t address, const std::string& name) const;
  std::string NameOf(uint16_t address) const;
  std::string RegisterValue(const std::string& name, int reference, bool& found) const;
  void FeedKeys();
  void ReadKeyboard();
  void SendEvent(const std::string& event, json body = json::object());
  void SendResponse(int64_t requestSeq, const std::string& command, json body);
  void SendError(int64_t requestSeq, const std::string& command, const std::string& message);

  TDapWire Wire_;
  int KeyFd_;
  TTerminalNames TerminalNames_;
  TDapPlatform Platform_;
  std::unique_ptr<TMachine> Machine_;
  // With "dirs" and no "program": CP/M's prompt on the folders.
  std::unique_ptr<TCommandProcessor> Ccp_;
  std::unique_ptr<TDebugger> Debugger_;
  TSourceMap Map_;
  // The launch's "profile" and "coverage": the profiler counting from the
  // program's start, and the files it writes when the program ends or the
  // session does (once).
  std::unique_ptr<TProfiler> Profiler_;
  std::string ProfileFile_, CoverageFile_, ProfileCommand_;
  bool ProfileWritten_ = false;
  void WriteProfileFiles();
  // A C program's debug file, frames and values (Active when one was read).
  TDapCValues C_;
  int Seq_ = 1;
  bool Quit_ = false;
  bool Launched_ = false;
  bool Configured_ = false;
  bool Ended_ = false;        // the program has ended (exited sent)
  bool Running_ = false;      // inside a run and not paused
  bool InPause_ = false;      // inside the debugger's pause
  bool BreakPending_ = false; // pause asked during a run: the next run breaks in at once
  bool StopOnEntry_ = false;
  bool EntryPending_ = false;
  bool StopPending_ = false;  // the debugger stopped and the client has not been told
  std::string ExitReason_;
  std::deque<uint8_t> Keys_;
  std::map<std::string, std::vector<int>> SourceBreakpoints_;  // by source path
  std::vector<int> InstructionBreakpoints_;
  std::vector<int> DataBreakpoints_;
  // Line stepping in progress.
  TLineStep LineStep_;
  bool PauseWanted_ = false;  // a pause request came during a line step

  friend class TDapPlatform;
};

void TDapPlatform::ProcessAllMessages() { Session_.Wait(0); }
void TDapPlatform::WaitMessage() { Session_.Wait(-1); }
void TDapPlatform::WaitMessageFor(int milliseconds) { Session_.Wait(milliseconds); }
bool TDapPlatform::QuitRequested() { return Session_.Quit(); }
void TDapPlatform::ShowMessage(const std::string& text) {
  if (text == host_text::MsgRunEnded) return;
  Session_.Console(text + "\n");
}

void TDapSession::SendEvent(const std::string& event, json body) {
  Wire_.Send({{"seq", Seq_++}, {"type", "event"}, {"event", event}, {"body", std::move(body)}});
}

void TDapSession::SendResponse(int64_t requestSeq, const std::string& command, json body) {
  Wire_.Send({{"seq", Seq_++},
              {"type", "response"},
              {"request_seq", requestSeq},
              {"success", true},
              {"command", command},
              {"body", std::move(body)}});
}

void TDapSession::SendError(int64_t requestSeq, const std::string& command, const std::string& message) {
  Wire_.Send({{"seq", Seq_++},
              {"type", "response"},
              {"request_seq", requestSeq},
              {"success", false},
              {"command", command},
              {"message", message},
              {"body", {{"error", {{"id", 1}, {"format", message}, {"showUser", true}}}}}});
}

void TDapSession::Console(const std::string& text, const char* category) {
  SendEvent("output", {{"category", category}, {"output", text}});
}

// ---- waiting -----------------------------------------------------------------------------

void TDapSession::Wait(int timeoutMs) {
  if (Quit_) return;
  FeedKeys();
  if (KeyFd_ >= 0) {
    // A message already read in whole is handled without waiting.
    const bool buffered = Wire_.HasBuffered();
    pollfd fds[2] = {{Wire_.InputFd(), POLLIN, 0}, {KeyFd_, POLLIN, 0}};
    int r;
    do r = ::poll(fds, 2, buffered ? 0 : timeoutMs);
    while (r < 0 && errno == EINTR);
    if (r > 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
      ReadKeyboard();
      // Handed over at once: a caller waiting for a key must not wait on
      // in the next call for input that has already come.
      FeedKeys();
    }
    if (!buffered && (r <= 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))) return;
    timeoutMs = 0;
  }
  std::string body, error;
  bool any = false;
  while (!Quit_) {
    body.clear();
    error.clear();
    if (Wire_.Receive(body, any ? 0 : timeoutMs, error)) {
      any = true;
      Handle(body);
      continue;
    }
    if (!error.empty()) {
      SendError(0, "", ErrMalformed + error);
      any = true;
      continue;
    }
    break;
  }
  if (Wire_.Ended && !Quit_) {
    // The client is gone: nobody to debug for.
    Quit_ = true;
    if (Machine_) StopZ80(*Machine_);
  }
  FeedKeys();
}

void TDapSession::ReadKeyboard() {
  char buffer[256];
  const ssize_t n = ::read(KeyFd_, buffer, sizeof buffer);
  if (n <= 0) {
    KeyFd_ = -1;  // the terminal is gone; the debug console still types
    return;
  }
  for (ssize_t i = 0; i < n; ++i) Keys_.push_back(buffer[i] == '\n' ? '\r' : uint8_t(buffer[i]));
}

void TDapSession::FeedKeys() {
  if (!Machine_) return;
  TMachine& m = *Machine_;
  while (!Keys_.empty() && m.CRT.KeyCount < TCrtConsole::KeyQueueSize) {
    m.CRT.KeyPressed(Keys_.front());
    Keys_.pop_front();
  }
}

// ---- dispatch ----------------------------------------------------------------------------

namespace {

// Whether the JSON text nests deeper than MostNesting, told without parsing
// it: brackets inside strings do not count.
bool NestsTooDeep(const std::string& text) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > MostNesting) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

const json& NullJson() {
  static const json null;
  return null;
}

bool IsRunCommand(const std::string& command) {
  for (const char* run : {"continue", "next", "stepIn", "stepOut", "stepBack", "reverseContinue", "configurationDone"})
    if (command == run) return true;
  return false;
}

}  // namespace

void TDapSession::Respond(TRequest& request, json body) {
  request.Answered = true;
  SendResponse(request.Seq, request.Command, std::move(body));
}

// The error response, when the request has had none; a fault after the
// response (in a run the request started) goes to the debug console.
void TDapSession::Fail(TRequest& request, const std::string& message) {
  if (request.Answered) {
    Console(message + "\n", "stderr");
    return;
  }
  request.Answered = true;
  SendError(request.Seq, request.Command, message);
}

// Every message gets exactly one response, and nothing that goes wrong while
// it is served leaves this function: a message may arrive in a pause inside
// a run, which must go on as it was.
void TDapSession::Handle(const std::string& body) {
  TRequest request;
  try {
    HandleMessage(request, body);
  } catch (const TDapError& e) {
    Fail(request, e.Message);
  } catch (const std::exception& e) {
    Fail(request, ErrInternal + std::string(e.what()));
  } catch (...) {
    Fail(request, std::string(ErrInternal) + "unknown exception");
  }
}

void TDapSession::HandleMessage(TRequest& request, const std::string& body) {
  if (NestsTooDeep(body)) throw TDapError{std::string(ErrMalformed) + ErrDeep};
  json message;
  try {
    message = json::parse(body);
  } catch (const json::exception& e) {
    throw TDapError{std::string(ErrMalformed) + e.what()};
  }
  if (message.is_object()) {
    const auto seq = message.find("seq");
    if (seq != message.end() && seq->is_number_integer() &&
        (!seq->is_number_unsigned() || seq->get<uint64_t>() <= uint64_t(INT64_MAX)))
      request.Seq = seq->get<int64_t>();
  }
  const auto type = message.is_object() ? message.find("type") : message.end();
  const auto command = message.is_object() ? message.find("command") : message.end();
  if (!message.is_object() || type == message.end() || !type->is_string() || *type != "request" ||
      command == message.end() || !command->is_string())
    throw TDapError{ErrNotRequest};
  request.Command = command->get<std::string>();
  const auto found = message.find("arguments");
  const TDapArguments args(found == message.end() ? NullJson() : *found);
  const std::string& name = request.Command;

  if (IsRunCommand(name)) {
    RunRequest(request, args);
    return;
  }
  if (name == "disconnect" || name == "terminate") {
    Respond(request, json::object());
    // What was counted until now, before the program is stopped.
    if (Launched_) WriteProfileFiles();
    if (name == "terminate" && !Ended_) {
      Ended_ = true;
      SendEvent("terminated");
    }
    if (name == "disconnect") Quit_ = true;
    if (Machine_) StopZ80(*Machine_);
    return;
  }
  if (name == "pause") {
    if (!Launched_ || Ended_) throw TDapError{Launched_ ? ErrEnded : ErrNotLaunched};
    Respond(request, json::object());
    if (LineStep_.Active()) {
      PauseWanted_ = true;
    } else if (Running_) {
      BreakPending_ = true;
      StopZ80(*Machine_);
    }
    return;
  }
  bool handled = true;
  json answer = HandleRequest(name, args, handled);
  if (!handled) throw TDapError{ErrUnknown + name};
  Respond(request, std::move(answer));
  if (name == "launch") SendEvent("initialized");
}

// Requests that run the program answer first, then run: everything they
// take is checked before the answer.
void TDapSession::RunRequest(TRequest& request, const TDapArguments& args) {
  const std::string& command = request.Command;
  if (command == "configurationDone") {
    if (!Launched_) throw TDapError{ErrNotLaunched};
    Respond(request, json::object());
    if (Configured_) return;
    Configured_ = true;
    StartRun(StopOnEntry_);
    return;
  }
  RequireStopped();
  // Steps go by source lines unless asked to go by instructions.
  const bool steps = command != "continue" && command != "reverseContinue";
  const std::string granularity = steps ? args.String("granularity", "line") : "line";
  if (granularity != "statement" && granularity != "line" && granularity != "instruction")
    throw TDapError{ErrGranularity + DapShown(json(granularity))};
  const bool lines = granularity != "instruction" && !Map_.Empty();
  if ((command == "stepBack" || command == "reverseContinue") && Debugger_->HistoryCount() == 0)
    throw TDapError{Debugger_->HistoryCapacity() == 0 ? ErrNoHistory : ErrHistoryStart};
  json body = json::object();
  if (command == "continue") body["allThreadsContinued"] = true;
  Respond(request, body);
  Resume(command, lines);
}

json TDapSession::HandleRequest(const std::string& command, const TDapArguments& args, bool& handled) {
  if (command == "initialize") return Initialize();
  if (command == "launch") return Launch(args);
  if (command == "threads") return {{"threads", json::array({{{"id", 1}, {"name", "Z80"}}})}};
  if (!Launched_) {
    if (command == "setBreakpoints" || command == "setInstructionBreakpoints" || command == "setDataBreakpoints" ||
        command == "setExceptionBreakpoints" || command == "dataBreakpointInfo" || command == "stackTrace" ||
        command == "scopes" || command == "variables" || command == "setVariable" || command == "evaluate" ||
        command == "readMemory" || command == "writeMemory" || command == "disassemble")
      throw TDapError{ErrNotLaunched};
  }
  if (command == "setBreakpoints") return SetBreakpoints(args);
  if (command == "setInstructionBreakpoints") return SetInstructionBreakpoints(args);
  if (command == "setExceptionBreakpoints") return {{"breakpoints", json::array()}};
  if (command == "dataBreakpointInfo") return DataBreakpointInfo(args);
  if (command == "setDataBreakpoints") return SetDataBreakpoints(args);
  if (command == "stackTrace") return StackTrace(args);
  if (command == "scopes") return Scopes(args);
  if (command == "variables") return Variables(args);
  if (command == "setVariable") return SetVariable(args);
  if (command == "evaluate") return Evaluate(args);
  if (command == "readMemory") return ReadMemory(args);
  if (command == "writeMemory") return WriteMemory(args);
  if (command == "disassemble") return Disassemble(args);
  handled = false;
  return {};
}

// ---- initialize and launch ---------------------------------------------------------------

json TDapSession::Initialize() {
  return {
      {"supportsConfigurationDoneRequest", true},
      {"supportsConditionalBreakpoints", true},
      {"supportsHitConditionalBreakpoints", true},
      {"supportsLogPoints", true},
      {"supportsInstructionBreakpoints", true},
      {"supportsDataBreakpoints", true},
      {"supportsStepBack", true},
      {"supportsSetVariable", true},
      {"supportsEvaluateForHovers", true},
      {"supportsReadMemoryRequest", true},
      {"supportsWriteMemoryRequest", true},
      {"supportsDisassembleRequest", true},
      {"supportsSteppingGranularity", true},
      {"supportsTerminateRequest", true},
      {"supportsValueFormattingOptions", false},
      {"supportsSingleThreadExecutionRequests", false},
  };
}

// The launch's clock: "max" or MHz, as a text ("2.5") or a number (2.5),
// as --clock takes it; max when absent.
uint32_t ClockOf(const TDapArguments& args) {
  const json* value = args.Raw("clock");
  if (!value) return 0;
  std::string text;
  if (value->is_string()) {
    text = value->get<std::string>();
  } else if (value->is_number_integer()) {
    text = value->dump();
  } else if (value->is_number_float()) {
    // Three decimals at most: the number written so, if that is the number.
    const double mhz = value->get<double>();
    char written[32];
    if (std::isfinite(mhz) && mhz >= 0 && mhz < 1e6) {
      std::snprintf(written, sizeof written, "%.3f", mhz);
      if (std::fabs(std::strtod(written, nullptr) - mhz) < 1e-9) text = written;
    }
  }
  uint32_t hz = 0;
  if (!ParseClock(text, hz)) args.Refuse("clock", ErrClock + DapShown(*value));
  return hz;
}

// An address argument: a number, or a text the debugger reads as it reads
// an address typed into it ("0x0100", "counter+2", "HL").
uint16_t TDapSession::AddressOf(const TDapArguments& args, const char* name) const {
  const json* value = args.Raw(name);
  if (!value) args.Refuse(name, "missing (an address is wanted)");
  if (value->is_number()) return uint16_t(args.Integer(name, 0, 0xFFFF));
  if (!value->is_string()) args.Refuse(name, ErrAddress + DapShown(*value));
  return AddressOf(value->get<std::string>(), args.NameOf(name));
}

uint16_t TDapSession::AddressOf(const std::string& text, const std::string& what) const {
  uint16_t address = 0;
  TExprError error;
  if (Debugger_) {
    if (!Debugger_->ParseAddress(text, address, error))
      throw TDapError{what + ": " + ErrAddress + text + " (" + error.Message + ")"};
    return address;
  }
  TZ80State state{};
  std::array<uint8_t, 65536> none{};
  TEvalContext context{state, none};
  if (!ParseAddressText(text, [](std::string_view) { return std::optional<uint16_t>(); }, context, address, error))
    throw TDapError{what + ": " + ErrAddress + text + " (" + error.Message + ")"};
  return address;
}

// memoryReference plus offset, which may lie outside memory.
int64_t TDapSession::StartOf(const TDapArguments& args) const {
  return int64_t(AddressOf(args, "memoryReference")) + args.Integer("offset", -MostOffset, MostOffset, 0);
}

// Everything is read and checked first, then built beside the session, which
// takes it only at the end: a refused launch leaves nothing launched.
json TDapSession::Launch(const TDapArguments& args) {
  if (Launched_) throw TDapError{ErrLaunchedAlready};
  const std::string program = args.String("program", "");
  // No program but folder drives: the machine's command processor.
  const bool prompt = program.empty() && !args.StringMap("dirs").empty();
  if (program.empty() && !prompt) throw TDapError{ErrNoProgram};
  const uint16_t load = args.Has("loadAddress") ? AddressOf(args, "loadAddress") : 0x0100;
  const uint16_t pc = args.Has("pc") ? AddressOf(args, "pc") : load;
  TTerminalType terminal = termVT52;
  if (args.Has("terminal")) {
    const std::string name = args.String("terminal");
    if (!TerminalNames_ || !TerminalNames_(name, terminal)) throw TDapError{ErrTerminal + name};
  }
  const uint32_t clock = ClockOf(args);
  const size_t history =
      size_t(args.Integer("history", 0, int64_t(TDebugger::MostHistory), int64_t(TDebugger::DefaultHistory)));
  const bool stopOnEntry = args.Boolean("stopOnEntry", false);
  const bool symbolsNamed = args.Has("symbols");
  std::vector<std::string> symbols = args.Strings("symbols");
  TDebugFilesWanted wanted;
  wanted.ListFile = args.String("listFile", "");
  wanted.Source = args.String("source", "");
  wanted.CdbFile = args.String("cdbFile", "");
  wanted.SourceDirs = args.Strings("sourceDirs");
  const std::string profileFile = args.String("profile", "");
  const std::string coverageFile = args.String("coverage", "");
  for (const char* output : {"profile", "coverage"})
    if (args.Has(output) && args.String(output, "").empty()) throw TDapError{output + std::string(ErrNoFileName)};
  if (!profileFile.empty() && SameOutputFile(profileFile, coverageFile)) throw TDapError{ErrSameOutput + coverageFile};
  const std::vector<std::pair<std::string, std::string>> drives = args.StringMap("drives");
  const std::vector<std::pair<std::string, std::string>> dirs = args.StringMap("dirs");
  // The program's command line: its words, or one text as typed after its name.
  const std::vector<std::string> words = args.Strings("args");

  auto machine = std::make_unique<TMachine>(Platform_);
  TMachine& m = *machine;
  m.Terminal.TerminalType = terminal;
  m.Output.KeepTraceText = false;
  m.WindowAttached = false;
  m.Pacing.ClockHz = clock;
  // A drive named twice ({"b": ..., "B": ...}) is refused as the command
  // line refuses it, whichever came last.
  std::array<bool, CpmDriveCount> named{};
  auto nameOnce = [&named](const char* what, int d, const std::string& value) {
    if (named[size_t(d)])
      throw TDapError{std::string(what) + ": drive " + char('A' + d) + ErrNamedTwice + value};
    named[size_t(d)] = true;
  };
  for (const auto& [letter, image] : drives) {
    if (letter.size() != 1 || std::toupper(static_cast<unsigned char>(letter[0])) < 'A' ||
        std::toupper(static_cast<unsigned char>(letter[0])) > 'D')
      throw TDapError{ErrDrive + letter};
    nameOnce("drives", std::toupper(static_cast<unsigned char>(letter[0])) - 'A', image);
  }
  for (const auto& [letter, image] : drives) {
    const int d = std::toupper(static_cast<unsigned char>(letter[0])) - 'A';
    m.DiscDrives[d].ImagePath = image;
    if (int e = OpenDriveImage(m.DiscDrives[d]); e != 0)
      throw TDapError{ErrImage + m.DiscDrives[d].ImagePath + ": " + DiscErrorText(e)};
    CloseDriveImage(m.DiscDrives[d]);
  }
  for (const auto& [letter, path] : dirs) {
    const int d = letter.size() == 1 ? FolderDriveOfLetter(letter[0]) : -1;
    if (d < 0) throw TDapError{ErrDirDrive + letter};
    TFolderDrive folder;
    if (!ParseFolderText(path, folder)) throw TDapError{ErrDirPath + path};
    if (d < DiscDriveCount && !m.DiscDrives[d].ImagePath.empty()) throw TDapError{ErrDirTwice + letter};
    nameOnce("dirs", d, path);
    std::error_code ec;
    if (!fs::is_directory(folder.Path, ec))
      throw TDapError{ErrFolder + folder.Path + ": " + (ec ? ec.message() : std::string(ErrNotFolder))};
    m.BdosFiles.Folders[d] = folder;
  }
  // A program run as a command (no boot program) with no A: named has its
  // own folder as A:, as the runner has the current one.
  if (!prompt && m.DiscDrives[0].ImagePath.empty() && !m.BdosFiles.Folders[0].Attached() &&
      !IsBootProgram(program)) {
    std::error_code ec;
    const fs::path folder = fs::absolute(fs::path(program), ec).parent_path();
    if (!ec && fs::is_directory(folder, ec)) m.BdosFiles.Folders[0].Path = folder.string();
  }
  reset_Z80(m.State);
  WriteCpmVectors(m);
  std::unique_ptr<TCommandProcessor> ccp;
  if (prompt) {
    ccp = std::make_unique<TCommandProcessor>(m);
    ccp->Start();
  } else {
    if (m.BdosFiles.Attached() || !words.empty()) {
      TCommandTail tail;
      if (std::string error = MakeCommandTail(words, tail); !error.empty()) throw TDapError{"args: " + error};
      StartCpmCommand(m, tail);
    }
    if (std::string error = LoadMachineCode(m, program, load, pc); !error.empty()) throw TDapError{error};
  }

  auto debugger = std::make_unique<TDebugger>(m);
  std::vector<std::string> notes;
  // Beside the program with its base name: z80asm --label, pasmo's symbol
  // file (sdas's symbol listing is passed over with a note).
  if (!symbolsNamed && !prompt) symbols = SymbolFilesBeside(program, notes);
  for (const std::string& file : symbols)
    if (std::string error = debugger->Symbols.ReadFile(file); !error.empty()) throw TDapError{error};
  // The source lines: a C program's .cdb, else an assembler's list file; as
  // named, else beside the program with its base name.
  TSourceMap map;
  TDapCValues c;
  std::error_code sizeError;
  const uintmax_t size = fs::file_size(program, sizeError);
  const uint16_t last =
      sizeError || size == 0 || load + size > 0x10000 ? uint16_t(0xFFFF) : uint16_t(load + size - 1);
  TDebugFilesFound found;
  if (!prompt) {
    found = LoadDebugFiles(program, m.Z80Memory, load, last, wanted, map, c.Cdb);
    if (!found.Error.empty()) throw TDapError{found.Error};
    notes.insert(notes.end(), found.Notes.begin(), found.Notes.end());
    if (found.Used.empty()) notes.push_back(NoteNoListFile);
  }
  if (found.C) {
    AddCNames(debugger->Symbols, c.Cdb);
  } else if (symbols.empty()) {
    // With no symbol file the list's own labels name the addresses.
    for (const TSourceMap::TLabel& label : map.Labels) debugger->Symbols.Add(label.Name, label.Address);
  }
  if (history != 0 && !debugger->SetHistory(history)) throw TDapError{ErrHistory + std::to_string(history)};
  if (history != 0) notes.push_back(NoteHistory + std::to_string(history) + NoteHistory2);
  if (clock != 0) notes.push_back(NoteClock + ClockArgumentText(clock) + NoteClock2);
  if (KeyFd_ < 0) notes.push_back(NoteKeys);

  debugger->OnLogLine = [this](const std::string& line) { Console(line + "\n"); };
  debugger->OnStop = [this](const TDebugStop& stop) { OnStop(stop); };
  debugger->OnPause = [this] { OnPause(); };
  m.OnConsoleOutput = [this](std::string_view text) {
    if (!text.empty()) Console(std::string(text), "stdout");
  };
  m.OnKeyWanted = [this, &m](bool blocking) {
    FeedKeys();
    // A poll waits in the machine's own time (TPacing), serving the client
    // as it waits.
    if (!blocking) return;
    // Running after the look for keys, which may stop the run.
    while (!m.CRT.KeyAvailable() && m.State.Running && !Quit_) Wait(-1);
  };
  // The client is looked at between instructions now and then: a pause or
  // new breakpoints reach a program that runs without stopping.
  m.OnLook = [this] { Wait(0); };
  m.LookSlice = uint32_t(1) << 20;

  // Counted from the program's first instruction; T-states and calls only
  // when the profile is asked for (executions cost less).
  std::unique_ptr<TProfiler> profiler;
  if (!profileFile.empty() || !coverageFile.empty()) {
    profiler = std::make_unique<TProfiler>(m);
    profiler->Start(!profileFile.empty());
    notes.push_back(NoteCounting + std::string(profileFile.empty() ? NoteCountingCoverage : NoteCountingProfile));
  }

  Machine_ = std::move(machine);
  Ccp_ = std::move(ccp);
  Debugger_ = std::move(debugger);
  Profiler_ = std::move(profiler);
  ProfileFile_ = profileFile;
  CoverageFile_ = coverageFile;
  ProfileCommand_ = program;
  Map_ = std::move(map);
  C_ = std::move(c);
  Launched_ = true;
  StopOnEntry_ = stopOnEntry;
  for (const std::string& note : notes) Console(note + "\n");
  return json::object();
}

// ---- breakpoints -------------------------------------------------------------------------

json TDapSession::SetBreakpoints(const TDapArguments& args) {
  TDebugger& d = *Debugger_;
  const TDapArguments source = args.Object("source");
  const std::string path = source.String("path", source.String("name", ""));
  const std::vector<TDapArguments> wanted = args.Objects("breakpoints");
  for (int id : SourceBreakpoints_[path]) d.Remove(id);
  std::vector<int>& ids = SourceBreakpoints_[path];
  ids.clear();
  const int file = Map_.Empty() ? -1 : Map_.FileIndex(path);
  json result = json::array();
  // A breakpoint that cannot be set is answered unverified, with the reason.
  for (const TDapArguments& b : wanted) {
    json out = {{"verified", false}};
    try {
      const int line = int(b.Integer("line", 1, TDapArguments::MostLine));
      out["line"] = line;
      const TSourceSpan* span = file < 0 ? nullptr : Map_.FirstCodeFrom(file, line);
      if (!span) throw TDapError{file < 0 ? ErrNoSource : ErrNoCode};
      uint32_t hits = 0;
      const std::string hitCondition = b.String("hitCondition", "");
      if (!hitCondition.empty() && !ParseHitCount(hitCondition, hits)) throw TDapError{ErrHitCount};
      std::string condition = b.String("condition", "");
      TExprError error;
      int id = 0;
      if (!condition.empty() && C_.Active()) {
        // Written in C: made the debugger's expression for the line's address.
        // A text with no C names in it may be the debugger's own (A==5).
        std::string translated, why;
        if (TranslateCCondition(C_.Cdb, span->Address, condition, translated, why)) {
          condition = translated;
        } else {
          TExpression probe;
          TExprError probeError;
          if (!d.ParseCondition(condition, probe, probeError)) throw TDapError{why};
        }
      }
      if (b.Has("logMessage")) {
        std::string format = b.String("logMessage");
        if (C_.Active()) format = TranslateCLogFormat(C_.Cdb, span->Address, format);
        id = d.AddLogpoint(span->Address, format, condition, error);
        if (id != 0 && hits > 1) d.FindBreakpoint(id)->HitCount = hits;
      } else {
        id = d.AddBreakpoint(span->Address, condition, error, hits);
      }
      if (id == 0) throw TDapError{error.Message};
      ids.push_back(id);
      out = {{"id", id}, {"verified", true}, {"line", span->Line}, {"source", SourceOf(span->File)},
             {"instructionReference", Reference(span->Address)}};
    } catch (const TDapError& e) {
      out["message"] = e.Message;
    }
    result.push_back(out);
  }
  return {{"breakpoints", result}};
}

json TDapSession::SetInstructionBreakpoints(const TDapArguments& args) {
  TDebugger& d = *Debugger_;
  const std::vector<TDapArguments> wanted = args.Objects("breakpoints");
  if (!args.Has("breakpoints")) args.Refuse("breakpoints", "missing (a list of objects is wanted)");
  for (int id : InstructionBreakpoints_) d.Remove(id);
  InstructionBreakpoints_.clear();
  json result = json::array();
  for (const TDapArguments& b : wanted) {
    json out = {{"verified", false}};
    try {
      const int64_t at = int64_t(AddressOf(b, "instructionReference")) + b.Integer("offset", -0xFFFF, 0xFFFF, 0);
      if (at < 0 || at > 0xFFFF) throw TDapError{b.NameOf("offset") + ": " + ErrAddress + std::to_string(at)};
      const uint16_t address = uint16_t(at);
      uint32_t hits = 0;
      const std::string hitCondition = b.String("hitCondition", "");
      if (!hitCondition.empty() && !ParseHitCount(hitCondition, hits)) throw TDapError{ErrHitCount};
      TExprError error;
      const int id = d.AddBreakpoint(address, b.String("condition", ""), error, hits);
      if (id == 0) throw TDapError{error.Message};
      InstructionBreakpoints_.push_back(id);
      out = {{"id", id}, {"verified", true}, {"instructionReference", Reference(address)}};
      if (const TSourceSpan* span = Map_.SpanAt(address)) {
        out["source"] = SourceOf(span->File);
        out["line"] = span->Line;
      }
    } catch (const TDapError& e) {
      out["message"] = e.Message;
    }
    result.push_back(out);
  }
  return {{"breakpoints", result}};
}

json TDapSession::DataBreakpointInfo(const TDapArguments& args) {
  const std::string name = args.String("name");
  const int64_t reference = args.Integer("variablesReference", 0, INT32_MAX, 0);
  const int64_t bytes = args.Integer("bytes", 0, 0x10000, 1);
  if (reference == RefRegisters || reference == RefFlags || reference == RefAlternate)
    return {{"dataId", nullptr}, {"description", ErrCannotWatch}};
  uint16_t first = 0;
  try {
    first = AddressOf(name, "name");
  } catch (const TDapError& e) {
    return {{"dataId", nullptr}, {"description", e.Message}};
  }
  const int64_t span = std::max<int64_t>(1, std::min<int64_t>(bytes, 0x10000 - first));
  const uint16_t last = uint16_t(first + span - 1);
  std::string id = Hex4(first);
  std::string description = "$" + Hex4(first);
  if (last != first) {
    id += "-" + Hex4(last);
    description += "-$" + Hex4(last);
  }
  if (const std::string* symbol = Debugger_->Symbols.NameAt(first)) description = *symbol + " (" + description + ")";
  return {{"dataId", id},
          {"description", description},
          {"accessTypes", json::array({"read", "write", "readWrite"})},
          {"canPersist", false}};
}

json TDapSession::SetDataBreakpoints(const TDapArguments& args) {
  TDebugger& d = *Debugger_;
  const std::vector<TDapArguments> wanted = args.Objects("breakpoints");
  if (!args.Has("breakpoints")) args.Refuse("breakpoints", "missing (a list of objects is wanted)");
  for (int id : DataBreakpoints_) d.Remove(id);
  DataBreakpoints_.clear();
  json result = json::array();
  for (const TDapArguments& b : wanted) {
    json out = {{"verified", false}};
    try {
      const std::string dataId = b.String("dataId");
      const size_t dash = dataId.find('-');
      uint16_t first = 0, last = 0;
      auto hex = [&](const std::string& text, uint16_t& v) {
        if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
          throw TDapError{ErrDataId + dataId};
        v = uint16_t(std::stoul(text, nullptr, 16));
      };
      hex(dataId.substr(0, dash), first);
      last = first;
      if (dash != std::string::npos) hex(dataId.substr(dash + 1), last);
      if (last < first) throw TDapError{ErrDataId + dataId};
      const std::string access = b.String("accessType", "write");
      TWatchKind kind;
      if (access == "write") kind = TWatchKind::Write;
      else if (access == "read") kind = TWatchKind::Read;
      else if (access == "readWrite") kind = TWatchKind::Access;
      else throw TDapError{ErrAccessType + access};
      uint32_t hits = 0;
      const std::string hitCondition = b.String("hitCondition", "");
      if (!hitCondition.empty() && !ParseHitCount(hitCondition, hits)) throw TDapError{ErrHitCount};
      TExprError error;
      const int id = d.AddWatchpoint(kind, first, last, b.String("condition", ""), error, hits);
      if (id == 0) throw TDapError{error.Message};
      DataBreakpoints_.push_back(id);
      out = {{"id", id}, {"verified", true}};
    } catch (const TDapError& e) {
      out["message"] = e.Message;
    }
    result.push_back(out);
  }
  return {{"breakpoints", result}};
}

// ---- the stack ---------------------------------------------------------------------------

json TDapSession::SourceOf(int file) const {
  const TSourceFile& f = Map_.Files()[size_t(file)];
  return {{"name", fs::path(f.Name).filename().string()}, {"path", f.Path.empty() ? f.Name : f.Path}};
}

std::string TDapSession::NameOf(uint16_t address) const {
  // The nearest name at or below the address.
  const std::string* best = nullptr;
  uint16_t bestValue = 0;
  for (const auto& [name, value] : Debugger_->Symbols.ByName()) {
    if (value <= address && (!best || value > bestValue)) {
      best = &name;
      bestValue = value;
    }
  }
  if (!best || address - bestValue > 0x400) return "$" + Hex4(address);
  if (address == bestValue) return *best;
  return *best + "+" + std::to_string(address - bestValue);
}

json TDapSession::FrameAt(int id, uint16_t address, const std::string& name) const {
  json frame = {{"id", id},
                {"name", name},
                {"line", 0},
                {"column", 0},
                {"instructionPointerReference", Reference(address)}};
  if (const TSourceSpan* span = Map_.SpanAt(address)) {
    frame["source"] = SourceOf(span->File);
    frame["line"] = span->Line;
    frame["column"] = 1;
  } else {
    frame["presentationHint"] = "subtle";
  }
  return frame;
}

json TDapSession::StackTrace(const TDapArguments& args) {
  const int64_t start = args.Integer("startFrame", 0, TDapArguments::MostLine, 0);
  const int64_t levels = args.Integer("levels", 0, TDapArguments::MostLine, 0);
  const TMachine& m = *Machine_;
  const auto& mem = m.Z80Memory;
  std::vector<json> frames;
  if (C_.Active()) {
    // By C functions: each frame at its PC or the call it made.
    for (const TCFrame& f : C_.Frames(m.State, mem))
      frames.push_back(FrameAt(int(frames.size()), f.PC, f.Function ? f.Function->Name : NameOf(f.PC)));
  }
  if (frames.empty()) frames.push_back(FrameAt(0, m.State.PC, NameOf(m.State.PC)));
  // Return addresses on the stack: words just after a CALL or an RST.
  uint32_t sp = m.State.SP;
  for (int k = 0; k < 256 && sp + 1 <= 0xFFFF && int(frames.size()) < MostFrames && !C_.Active();
       ++k, sp += 2) {
    const uint16_t w = uint16_t(mem[sp] | mem[sp + 1] << 8);
    int call = -1;
    if (w >= 3) {
      const uint8_t op = mem[uint16_t(w - 3)];
      if (op == 0xCD || (op & 0xC7) == 0xC4) call = w - 3;
    }
    if (call < 0 && w >= 1 && (mem[uint16_t(w - 1)] & 0xC7) == 0xC7) call = w - 1;
    if (call < 0) continue;
    frames.push_back(FrameAt(int(frames.size()), uint16_t(call), NameOf(uint16_t(call)) + " (returns to $" +
                                                                        Hex4(w) + ")"));
  }
  json out = json::array();
  for (size_t i = size_t(start); i < frames.size() && (levels == 0 || out.size() < size_t(levels)); ++i)
    out.push_back(frames[i]);
  return {{"stackFrames", out}, {"totalFrames", frames.size()}};
}

json TDapSession::Scopes(const TDapArguments& args) {
  json scopes = json::array();
  if (C_.Active()) {
    // A C program's Locals of the frame asked for, and its Globals.
    const int64_t frame = args.Integer("frameId", 0, TDapArguments::MostLine, 0);
    const std::vector<TCFrame>& frames = C_.Frames(Machine_->State, Machine_->Z80Memory);
    if (size_t(frame) < frames.size() && frames[size_t(frame)].Function)
      scopes.push_back({{"name", "Locals"}, {"variablesReference", C_.LocalsReference(size_t(frame))},
                        {"expensive", false}, {"presentationHint", "locals"}});
    scopes.push_back({{"name", "Globals"}, {"variablesReference", C_.GlobalsReference()}, {"expensive", false}});
  }
  scopes.push_back({{"name", "Registers"}, {"variablesReference", RefRegisters}, {"expensive", false},
                    {"presentationHint", "registers"}});
  scopes.push_back({{"name", "Flags"}, {"variablesReference", RefFlags}, {"expensive", false}});
  scopes.push_back({{"name", "Alternate registers"}, {"variablesReference", RefAlternate}, {"expensive", false}});
  if (Debugger_->Symbols.Count() > 0)
    scopes.push_back({{"name", "Memory at symbols"}, {"variablesReference", RefSymbols}, {"expensive", false}});
  return {{"scopes", scopes}};
}

namespace {

const char* const RegisterNames[] = {"AF", "BC", "DE", "HL", "IX", "IY", "SP", "PC", "A",
                                     "B",  "C",  "D",  "E",  "H",  "L",  "I",  "R"};
const char* const FlagNames[] = {"S", "Z", "H", "P/V", "N", "C"};
const int FlagBits[] = {7, 6, 4, 2, 1, 0};
const char* const AlternateNames[] = {"AF'", "BC'", "DE'", "HL'"};

uint8_t FlagsByte(const uint8_t* flags) {
  uint8_t f = 0;
  for (int k = 0; k < 8; ++k) f = uint8_t(f | (flags[k] ? 1 << k : 0));
  return f;
}

}  // namespace

// A register's value (RefRegisters, RefAlternate) or a flag's (RefFlags):
// the flags H and C are not the registers H and C.
std::string TDapSession::RegisterValue(const std::string& name, int reference, bool& found) const {
  const TZ80State& s = Machine_->State;
  found = true;
  if (reference == RefFlags) {
    for (size_t k = 0; k < std::size(FlagNames); ++k)
      if (name == FlagNames[k]) return s.Flags[FlagBits[k]] ? "1" : "0";
    found = false;
    return {};
  }
  const uint8_t f = FlagsByte(s.Flags);
  if (name == "AF") return "$" + Hex4(uint16_t(s.A << 8 | f));
  if (name == "BC") return "$" + Hex4(s.BC);
  if (name == "DE") return "$" + Hex4(s.DE);
  if (name == "HL") return "$" + Hex4(s.HL);
  if (name == "IX") return "$" + Hex4(s.IX);
  if (name == "IY") return "$" + Hex4(s.IY);
  if (name == "SP") return "$" + Hex4(s.SP);
  if (name == "PC") return "$" + Hex4(s.PC);
  if (name == "A") return "$" + Hex2(s.A);
  if (name == "B") return "$" + Hex2(s.B);
  if (name == "C") return "$" + Hex2(s.C);
  if (name == "D") return "$" + Hex2(s.D);
  if (name == "E") return "$" + Hex2(s.E);
  if (name == "H") return "$" + Hex2(s.H);
  if (name == "L") return "$" + Hex2(s.L);
  if (name == "I") return "$" + Hex2(s.I);
  if (name == "R") return "$" + Hex2(s.R);
  if (name == "AF'") return "$" + Hex4(uint16_t(s.AltA << 8 | FlagsByte(s.AltFlags)));
  if (name == "BC'") return "$" + Hex4(s.AltBC);
  if (name == "DE'") return "$" + Hex4(s.AltDE);
  if (name == "HL'") return "$" + Hex4(s.AltHL);
  found = false;
  return {};
}

json TDapSession::Variables(const TDapArguments& args) {
  const int reference = int(args.Integer("variablesReference", 0, INT32_MAX));
  if (C_.Owns(reference)) return {{"variables", C_.Variables(reference, {Machine_->State, Machine_->Z80Memory})}};
  json out = json::array();
  auto add = [&](const std::string& name, const std::string& evaluateName) {
    bool found = false;
    const std::string value = RegisterValue(name, reference, found);
    json v = {{"name", name}, {"value", value}, {"variablesReference", 0}};
    if (!evaluateName.empty()) v["evaluateName"] = evaluateName;
    out.push_back(v);
  };
  switch (reference) {
    case RefRegisters:
      for (const char* name : RegisterNames) add(name, name);
      break;
    case RefFlags:
      for (const char* name : FlagNames) add(name, std::string(name) == "P/V" ? "PV" : std::string(name) == "H" ? "HF" : std::string(name) == "C" ? "CF" : name);
      break;
    case RefAlternate:
      for (const char* name : AlternateNames) add(name, "");
      break;
    case RefSymbols: {
      const auto& mem = Machine_->Z80Memory;
      size_t count = 0;
      for (const auto& [name, address] : Debugger_->Symbols.ByName()) {
        if (++count > MostSymbolsShown) break;
        const uint16_t word = uint16_t(mem[address] | mem[uint16_t(address + 1)] << 8);
        out.push_back({{"name", name},
                       {"value", "$" + Hex4(address) + ": $" + Hex2(mem[address]) + " (word $" + Hex4(word) + ")"},
                       {"evaluateName", "b(" + name + ")"},
                       {"memoryReference", Reference(address)},
                       {"variablesReference", 0}});
      }
      break;
    }
    default:
      throw TDapError{"no variables with reference " + std::to_string(reference)};
  }
  return {{"variables", out}};
}

json TDapSession::SetVariable(const TDapArguments& args) {
  RequireStopped();
  const int reference = int(args.Integer("variablesReference", 0, INT32_MAX));
  const std::string name = args.String("name");
  const std::string text = args.String("value");
  if (C_.Owns(reference)) {
    TMachine& m = *Machine_;
    std::string why;
    m.BeforeHostWrite();
    Debugger_->NoteRegistersChange();
    const std::optional<std::string> value = C_.SetVariable(reference, name, text, m.State, m.Z80Memory, why);
    if (!value) throw TDapError{why};
    return {{"value", *value}};
  }
  if (reference != RefRegisters && reference != RefFlags && reference != RefAlternate)
    throw TDapError{ErrNotRegisters};
  bool found = false;
  RegisterValue(name, reference, found);
  if (!found) throw TDapError{ErrNoSuchVariable + name};
  TMachine& m = *Machine_;
  TExpression expression;
  TExprError error;
  if (!Debugger_->ParseCondition(text, expression, error) || expression.Empty())
    throw TDapError{ErrValue + text + (error.Message.empty() ? "" : " (" + error.Message + ")")};
  const int32_t value = expression.Evaluate({m.State, m.Z80Memory});
  Debugger_->NoteRegistersChange();
  TZ80State& s = m.State;
  const uint16_t w = uint16_t(value);
  const uint8_t b = uint8_t(value);
  auto setFlags = [](uint8_t* flags, uint8_t f) {
    for (int k = 0; k < 8; ++k) flags[k] = uint8_t(f >> k & 1);
  };
  if (reference == RefFlags) {
    for (size_t k = 0; k < std::size(FlagNames); ++k)
      if (name == FlagNames[k]) s.Flags[FlagBits[k]] = value != 0;
  } else if (name == "AF") {
    s.A = uint8_t(w >> 8);
    setFlags(s.Flags, uint8_t(w));
  } else if (name == "BC") s.BC = w;
  else if (name == "DE") s.DE = w;
  else if (name == "HL") s.HL = w;
  else if (name == "IX") s.IX = w;
  else if (name == "IY") s.IY = w;
  else if (name == "SP") s.SP = w;
  else if (name == "PC") SetPC(m, w);
  else if (name == "A") s.A = b;
  else if (name == "B") s.B = b;
  else if (name == "C") s.C = b;
  else if (name == "D") s.D = b;
  else if (name == "E") s.E = b;
  else if (name == "H") s.H = b;
  else if (name == "L") s.L = b;
  else if (name == "I") s.I = b;
  else if (name == "R") s.R = b;
  else if (name == "AF'") {
    s.AltA = uint8_t(w >> 8);
    setFlags(s.AltFlags, uint8_t(w));
  } else if (name == "BC'") s.AltBC = w;
  else if (name == "DE'") s.AltDE = w;
  else if (name == "HL'") s.AltHL = w;
  bool ok = false;
  return {{"value", RegisterValue(name, reference, ok)}};
}

json TDapSession::Evaluate(const TDapArguments& args) {
  const std::string text = args.String("expression");
  const std::string context = args.String("context", "");
  if (context == "repl" && !text.empty() && text[0] == '>') {
    // Keys for the program.
    std::string keys = text.substr(1);
    if (!keys.empty() && keys[0] == ' ') keys.erase(0, 1);
    for (char c : keys) Keys_.push_back(uint8_t(c));
    Keys_.push_back('\r');
    FeedKeys();
    return {{"result", ""}, {"variablesReference", 0}};
  }
  TMachine& m = *Machine_;
  const int64_t frame = args.Integer("frameId", 0, TDapArguments::MostLine, 0);
  std::string whyNotC;
  if (C_.Active()) {
    // C names first, in the frame asked for; else the debugger's expressions.
    if (std::optional<json> body = C_.Evaluate(text, size_t(frame), {m.State, m.Z80Memory}, whyNotC)) return *body;
  }
  TExpression expression;
  TExprError error;
  if (!Debugger_->ParseCondition(text, expression, error) || expression.Empty()) {
    if (!whyNotC.empty()) throw TDapError{whyNotC};
    throw TDapError{error.Message.empty() ? ErrValue + text : error.Message};
  }
  const int32_t value = expression.Evaluate({m.State, m.Z80Memory});
  std::string result = std::to_string(value);
  if (value >= 0 && value <= 0xFFFF) result = "$" + (value > 0xFF ? Hex4(uint32_t(value)) : Hex2(uint32_t(value))) + " (" + result + ")";
  json out = {{"result", result}, {"variablesReference", 0}};
  // A memory read shows the memory it read; any other value that can be an
  // address shows the memory there.
  if (const std::optional<uint16_t> address = expression.MemoryAddress({m.State, m.Z80Memory}))
    out["memoryReference"] = Reference(*address);
  else if (value >= 0 && value <= 0xFFFF)
    out["memoryReference"] = Reference(uint16_t(value));
  return out;
}

// ---- memory ------------------------------------------------------------------------------

json TDapSession::ReadMemory(const TDapArguments& args) {
  const int64_t start = StartOf(args);
  const int64_t count = args.Integer("count", 0, MostOffset);
  const auto& mem = Machine_->Z80Memory;
  const int64_t from = std::max<int64_t>(0, std::min<int64_t>(start, 0x10000));
  const int64_t to = std::max<int64_t>(from, std::min<int64_t>(start + count, 0x10000));
  json out = {{"address", "0x" + Hex4(uint32_t(start & 0xFFFF))}};
  if (start < 0 || start > 0xFFFF) out["address"] = std::to_string(start);
  out["data"] = ToBase64(mem.data() + from, size_t(to - from));
  if (to - from < count) out["unreadableBytes"] = count - (to - from);
  return out;
}

json TDapSession::WriteMemory(const TDapArguments& args) {
  RequireStopped();
  const int64_t start = StartOf(args);
  const bool allowPartial = args.Boolean("allowPartial", false);
  std::vector<uint8_t> data;
  if (!FromBase64(args.String("data"), data)) throw TDapError{ErrBase64};
  if (start < 0 || start > 0xFFFF) throw TDapError{ErrAddress + std::to_string(start)};
  const size_t room = size_t(0x10000 - start);
  if (data.size() > room && !allowPartial)
    throw TDapError{"the data runs past $FFFF (" + std::to_string(data.size() - room) + " bytes too many)"};
  const size_t n = std::min(room, data.size());
  Machine_->BeforeHostWrite();
  std::copy(data.begin(), data.begin() + long(n), Machine_->Z80Memory.begin() + start);
  SendEvent("memory", {{"memoryReference", Reference(uint16_t(start))}, {"offset", 0}, {"count", n}});
  return {{"offset", 0}, {"bytesWritten", n}};
}

json TDapSession::Disassemble(const TDapArguments& args) {
  const auto& mem = Machine_->Z80Memory;
  const int64_t base = std::clamp<int64_t>(StartOf(args), 0, 0xFFFF);
  int64_t instructionOffset = args.Integer("instructionOffset", -MostOffset, MostOffset, 0);
  const int64_t count = args.Integer("instructionCount", 0, 65536);
  const bool names = args.Boolean("resolveSymbols", true);
  uint32_t address = uint32_t(base);
  // Backwards as the code view goes back for the nearest instructions;
  // farther back by the instruction starts of one decoding from 0000, so
  // that however far the client asks it costs at most one pass over memory.
  // What would lie before 0000 is shown as no instructions. Forwards by
  // lengths.
  for (int steps = 0; instructionOffset < 0 && address > 0 && steps < MostVotedSteps; ++instructionOffset, ++steps) {
    const uint16_t previous = PreviousInstruction(mem, uint16_t(address));
    if (previous >= address) break;  // it would start below 0000
    address = previous;
  }
  if (instructionOffset < 0 && address > 0) {
    std::vector<uint16_t> starts;
    for (uint32_t a = 0; a < address; a += InstructionLength(mem, uint16_t(a))) starts.push_back(uint16_t(a));
    const int64_t back = std::min<int64_t>(-instructionOffset, int64_t(starts.size()));
    address = starts[starts.size() - size_t(back)];
    instructionOffset += back;
  }
  int64_t before = -std::min<int64_t>(instructionOffset, 0);  // instructions that would start below 0000
  for (; instructionOffset > 0 && address <= 0xFFFF; --instructionOffset)
    address += InstructionLength(mem, uint16_t(address));
  json out = json::array();
  for (int64_t k = 0; k < count; ++k) {
    if (before > 0 || address > 0xFFFF) {
      char outside[24];
      if (before > 0) std::snprintf(outside, sizeof outside, "-0x%llX", static_cast<unsigned long long>(before));
      else std::snprintf(outside, sizeof outside, "0x%X", unsigned(address));
      out.push_back({{"address", outside},
                     {"instruction", "??"},
                     {"presentationHint", "invalid"}});
      if (before > 0) --before;
      else ++address;
      continue;
    }
    const TDecodedInstruction decoded = DecodeInstruction(mem, uint16_t(address));
    std::string text = decoded.Text;
    if (names) Debugger_->Symbols.ApplyTo(text);
    json line = {{"address", Reference(uint16_t(address))}, {"instructionBytes", decoded.Bytes}, {"instruction", text}};
    if (const std::string* symbol = Debugger_->Symbols.NameAt(uint16_t(address))) line["symbol"] = *symbol;
    if (const TSourceSpan* span = Map_.SpanAt(uint16_t(address)); span && span->Address == address) {
      line["location"] = SourceOf(span->File);
      line["line"] = span->Line;
    }
    out.push_back(line);
    address += decoded.Length;
  }
  return {{"instructions", out}};
}

// ---- running -----------------------------------------------------------------------------

void TDapSession::RequireStopped() const {
  if (!Launched_) throw TDapError{ErrNotLaunched};
  if (Ended_) throw TDapError{ErrEnded};
  if (Running_) throw TDapError{ErrRunning};
}

void TDapSession::StartRun(bool stopOnEntry) {
  TMachine& m = *Machine_;
  if (stopOnEntry) {
    EntryPending_ = true;
    Debugger_->BreakIn();
  }
  Running_ = true;
  RunZ80(m);
  AfterRun();
}

// A run has returned: broken into, ended by the program, or the session is over.
void TDapSession::AfterRun() {
  TMachine& m = *Machine_;
  Debugger_->OnRunEnded();
  while (BreakPending_ && !Quit_ && !Ended_) {
    BreakPending_ = false;
    if (m.StopReason != TStopReason::Stopped) break;
    Debugger_->BreakIn();
    Running_ = true;
    RunZ80(m);
    Debugger_->OnRunEnded();
  }
  Running_ = false;
  if (Quit_ || Ended_ || InPause_) return;
  Ended_ = true;
  int code = 1;
  switch (m.StopReason) {
    case TStopReason::WarmBoot:
    case TStopReason::SystemReset:
      code = 0;
      break;
    case TStopReason::TStateLimit:
      code = 3;
      break;
    default:
      break;
  }
  WriteProfileFiles();
  SendEvent("exited", {{"exitCode", code}});
  SendEvent("terminated");
}

void TDapSession::WriteProfileFiles() {
  if (!Profiler_ || ProfileWritten_) return;
  ProfileWritten_ = true;
  // (The profiler stays: a run in progress may count on into it until it
  // sees it is stopped.)
  Profiler_->Stop();
  TProfileNames names;
  names.Symbols = &Debugger_->Symbols;
  names.Map = Map_.Empty() ? nullptr : &Map_;
  names.Labels = &Machine_->Labels;
  const struct {
    const std::string& File;
    const char* Note;
    bool Callgrind;
  } files[] = {{ProfileFile_, NoteProfile, true}, {CoverageFile_, NoteCoverage, false}};
  for (const auto& f : files) {
    if (f.File.empty()) continue;
    const std::string error = f.Callgrind ? WriteCallgrind(*Profiler_, names, ProfileCommand_, f.File)
                                          : WriteLcov(*Profiler_, names, f.File);
    if (error.empty()) Console(f.Note + f.File + "\n");
    else Console(error + "\n", "stderr");
  }
}

void TDapSession::Resume(const std::string& command, bool lines) {
  C_.Invalidate();
  TDebugger& d = *Debugger_;
  if (command == "stepBack" || command == "reverseContinue") {
    if (command == "stepBack") StepBackBy(lines);
    else d.RunBack();
    // The machine is rewound at once: no run, one stop to tell.
    StopPending_ = false;
    ReportStop();
    return;
  }
  LineStep_.Cancel();
  PauseWanted_ = false;
  if (lines && (command == "next" || command == "stepIn"))
    LineStep_.Start(Map_, Machine_->State.PC, command == "next" ? TLineStep::TMode::Over : TLineStep::TMode::Into);
  const bool betweenRuns = !InPause_;
  Running_ = true;
  if (command == "continue") {
    if (betweenRuns) RunZ80(*Machine_);
    else Step(*Machine_);
  } else if (command == "next") {
    d.StepOver();
  } else if (command == "stepIn") {
    d.StepInstruction();
  } else if (command == "stepOut") {
    d.StepOut();
  }
  if (betweenRuns) AfterRun();
}

void TDapSession::StepBackBy(bool lines) {
  if (lines) StepBackLine(*Debugger_, Map_);
  else Debugger_->StepBack();
}

void TDapSession::OnStop(const TDebugStop&) { StopPending_ = true; }

void TDapSession::OnPause() {
  if (StopPending_) {
    StopPending_ = false;
    // A step by lines is one run to the client: the requests it may send
    // meanwhile are those of a running program.
    Running_ = true;
    InPause_ = false;
    if (ContinueLineStep()) return;
    ReportStop();
  }
  InPause_ = true;
  Running_ = false;
  if (Quit_) {
    StopZ80(*Machine_);
    InPause_ = false;
    return;
  }
  Wait(-1);
  // A resume or a quit ends the pause; anything else keeps it.
  if (Running_ || Quit_ || !Machine_->State.Running) InPause_ = false;
  if (Quit_) StopZ80(*Machine_);
}

// During a step by lines, at each instruction's pause: true when the step
// goes on (another instruction was started).
bool TDapSession::ContinueLineStep() {
  if (!LineStep_.Active()) return false;
  // Now and then the client may have asked for a pause.
  if (LineStep_.Steps() % 1024 == 1023) Wait(0);
  if (PauseWanted_ || Quit_) {
    LineStep_.Cancel();
    return false;
  }
  if (!LineStep_.GoesOn(Map_, *Debugger_)) return false;
  LineStep_.StepAgain(*Debugger_);
  return true;
}

void TDapSession::ReportStop() {
  C_.Invalidate();
  const TDebugStop& stop = Debugger_->LastStop;
  std::string reason = "step";
  json body = {{"threadId", 1}, {"allThreadsStopped", true}};
  switch (stop.Kind) {
    case TDebugStopKind::Breakpoint: {
      reason = "breakpoint";
      for (const std::vector<int>* list : {&InstructionBreakpoints_}) {
        for (int id : *list)
          if (id == stop.Id) reason = "instruction breakpoint";
      }
      body["hitBreakpointIds"] = json::array({stop.Id});
      break;
    }
    case TDebugStopKind::Watchpoint:
      reason = "data breakpoint";
      body["hitBreakpointIds"] = json::array({stop.Id});
      break;
    case TDebugStopKind::BrokeIn:
      reason = EntryPending_ ? "entry" : "pause";
      break;
    default:
      break;
  }
  if (PauseWanted_) reason = "pause";
  PauseWanted_ = false;
  EntryPending_ = false;
  body["reason"] = reason;
  body["description"] = stop.Text;
  SendEvent("stopped", body);
}

}  // namespace

// ---- entry points ------------------------------------------------------------------------

int ServeDap(int inputFd, int outputFd, int keyFd, const TTerminalNames& terminalNames) {
  TDapSession session(inputFd, outputFd, keyFd, terminalNames);
  return session.Serve();
}

int TDapSession::Serve() {
  while (!Quit_) Wait(-1);
  return 0;
}

bool IsDapCommandLine(const std::vector<std::string>& args) {
  for (const std::string& a : args)
    if (a == "--dap" || a == "--dap-port" || a.rfind("--dap-port=", 0) == 0) return true;
  return false;
}

int RunDapCommandLine(const std::vector<std::string>& args, const TTerminalNames& terminalNames) {
  bool port = false;
  long number = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--dap") continue;
    if (a == "--help") {
      std::fputs(DapUsage, stdout);
      return 0;
    }
    std::string value;
    if (a == "--dap-port" && i + 1 < args.size()) value = args[++i];
    else if (a.rfind("--dap-port=", 0) == 0) value = a.substr(11);
    else {
      std::fprintf(stderr, "%s%s: %s\n", ErrPrefix, ErrDapArgs, a.c_str());
      return 2;
    }
    port = true;
    if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos ||
        std::stol(value) > 65535) {
      std::fprintf(stderr, "%s%s%s\n", ErrPrefix, ErrPort, value.c_str());
      return 2;
    }
    number = std::stol(value);
  }
  if (!port) return ServeDap(0, 1, -1, terminalNames);

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(number));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int yes = 1;
  if (listener >= 0) ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 1) != 0) {
    std::fprintf(stderr, "%s%s%ld: %s\n", ErrPrefix, ErrSocket, number, std::strerror(errno));
    if (listener >= 0) ::close(listener);
    return 2;
  }
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::fprintf(stderr, "%s%u\n", Listening, unsigned(ntohs(address.sin_port)));
  std::fflush(stderr);
  int client;
  do client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  while (client < 0 && errno == EINTR);
  ::close(listener);
  if (client < 0) {
    std::fprintf(stderr, "%s%s%ld: %s\n", ErrPrefix, ErrSocket, number, std::strerror(errno));
    return 2;
  }
  const int code = ServeDap(client, client, 0, terminalNames);
  ::close(client);
  return code;
}
