#include "host/session_script.h"

#include <algorithm>
#include <utility>

#include "host/run_control.h"

namespace {

std::string LinePrefix(int line) { return "line " + std::to_string(line) + ": "; }

std::string Quoted(std::string_view text) {
  std::string q = "\"";
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    if (c == '\\') q += "\\\\";
    else if (c == '"') q += "\\\"";
    else if (c == '\r') q += "\\r";
    else if (c == '\n') q += "\\n";
    else if (c == 27) q += "\\e";
    else if (c < 32) q += std::string("^") + static_cast<char>(c + 64);
    else if (c >= 127) {
      static constexpr char Hex[] = "0123456789ABCDEF";
      q += "\\x";
      q += Hex[c >> 4];
      q += Hex[c & 15];
    } else q += ch;
  }
  return q + "\"";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string StopText(TStopReason reason) {
  switch (reason) {
    case TStopReason::WarmBoot: return "by warm boot";
    case TStopReason::SystemReset: return "by BDOS system reset";
    case TStopReason::UnimplementedBios: return "at an unimplemented BIOS function";
    case TStopReason::UnimplementedBdos: return "at an unimplemented BDOS function";
    case TStopReason::TStateLimit: return "at the T-state limit";
    case TStopReason::HaltedForEver: return "at a HALT with interrupts disabled";
    case TStopReason::JumpedToItself: return "at a jump to itself with interrupts disabled";
    case TStopReason::BootFailed: return "by a failed boot";
    default: return "by a stop";
  }
}

}  // namespace

std::string DecodeScriptText(std::string_view text, std::string& decoded) {
  decoded.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '^') {
      if (i + 1 >= text.size()) return "a ^ at the end (write \\^ for the caret itself)";
      const char k = text[++i];
      const char up = (k >= 'a' && k <= 'z') ? static_cast<char>(k - 32) : k;
      if (up < '@' || up > '_') return std::string("^") + k + " is no control key (^@ .. ^_)";
      decoded += static_cast<char>(up - '@');
    } else if (c == '\\') {
      if (i + 1 >= text.size()) return "a \\ at the end (write \\\\ for the backslash itself)";
      const char e = text[++i];
      switch (e) {
        case 'r': decoded += '\r'; break;
        case 'n': decoded += '\n'; break;
        case 'e': decoded += '\x1b'; break;
        case 't': decoded += '\t'; break;
        case 'b': decoded += '\b'; break;
        case '\\': decoded += '\\'; break;
        case '^': decoded += '^'; break;
        case 'x': {
          const int hi = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
          const int lo = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
          if (hi < 0 || lo < 0) return "\\x wants two hexadecimal digits";
          decoded += static_cast<char>(hi * 16 + lo);
          i += 2;
          break;
        }
        default:
          return std::string("unknown escape \\") + e + " (\\r \\n \\e \\t \\b \\\\ \\^ \\xHH)";
      }
    } else {
      decoded += c;
    }
  }
  return {};
}

std::string ParseSessionScript(std::string_view text, std::vector<TScriptStep>& steps) {
  steps.clear();
  int lineNumber = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos || line[start] == '#') continue;
    line.remove_prefix(start);
    const size_t wordEnd = std::min(line.find_first_of(" \t"), line.size());
    const std::string_view word = line.substr(0, wordEnd);
    std::string_view rest = line.substr(wordEnd);
    const size_t restStart = rest.find_first_not_of(" \t");
    rest = restStart == std::string_view::npos ? std::string_view{} : rest.substr(restStart);

    TScriptStep step;
    step.Line = lineNumber;
    if (word == "expect" || word == "send") {
      step.Kind = word == "expect" ? TScriptStep::Expect : TScriptStep::Send;
      if (std::string error = DecodeScriptText(rest, step.Text); !error.empty())
        return LinePrefix(lineNumber) + error;
      if (step.Text.empty()) return LinePrefix(lineNumber) + std::string(word) + " wants a text";
    } else if (word == "limit") {
      step.Kind = TScriptStep::Limit;
      uint64_t value = 0;
      bool good = !rest.empty() && rest.size() <= 19;
      for (char c : rest) {
        if (c < '0' || c > '9') good = false;
        else value = value * 10 + uint64_t(c - '0');
      }
      if (!good || value == 0) return LinePrefix(lineNumber) + "limit wants a number of T-states above 0";
      step.Value = value;
    } else {
      return LinePrefix(lineNumber) + "unknown command " + Quoted(word) + " (expect, send, limit, #)";
    }
    steps.push_back(std::move(step));
  }
  return {};
}

TSessionScript::TSessionScript(TMachine& machine, std::vector<TScriptStep> steps)
    : m_(machine), steps_(std::move(steps)) {}

TSessionScript::~TSessionScript() = default;

std::string TSessionScript::ScreenText(const TCrtConsole& crt) {
  std::string screen;
  for (int row = 1; row <= crt.ScreenSizeY; ++row) {
    std::string text = crt.RowText(row);
    for (char& c : text)
      if (c == '\0') c = ' ';
    text.erase(text.find_last_not_of(' ') + 1);
    screen += text;
    screen += '\n';
  }
  return screen;
}

bool TSessionScript::OnScreen(const TCrtConsole& crt, std::string_view text) {
  for (int row = 1; row <= crt.ScreenSizeY; ++row) {
    std::string line = crt.RowText(row);
    for (char& c : line)
      if (c == '\0') c = ' ';
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

void TSessionScript::Fail(const std::string& text) {
  if (finished_) return;
  finished_ = failed_ = true;
  const int line = next_ < steps_.size() ? steps_[next_].Line : (steps_.empty() ? 0 : steps_.back().Line);
  Failure = LinePrefix(line) + text;
  m_.State.Running = 0;
  m_.StopReason = TStopReason::Stopped;
}

void TSessionScript::StartExpect() {
  expecting_ = true;
  expectStart_ = m_.TStates;
}

void TSessionScript::Advance() {
  while (!finished_ && next_ < steps_.size()) {
    const TScriptStep& step = steps_[next_];
    if (step.Kind == TScriptStep::Expect) {
      // An expect looks at what the keys before it brought: not before they
      // are all handed over and the program has written something since.
      if (!keys_.empty() || awaitingOutput_) break;
      if (!expecting_) StartExpect();
      if (!OnScreen(m_.CRT, step.Text)) break;
      expecting_ = false;
    } else if (step.Kind == TScriptStep::Send) {
      keys_.insert(keys_.end(), step.Text.begin(), step.Text.end());
    } else {
      limit_ = step.Value;
    }
    ++next_;
  }
  // Every step, the expect in progress included, gets limit_ T-states from
  // the moment it began.
  const uint64_t from = expecting_ ? expectStart_ : m_.TStates;
  SetLimit(from + limit_);
}

void TSessionScript::KeyWanted(bool blocking) {
  // The limits count from now: the machine brings its count up to date only
  // at the end of a slice.
  m_.CountToNow();
  if (finished_) {
    m_.State.Running = 0;
    return;
  }
  Advance();
  if (!keys_.empty()) {
    const uint8_t key = keys_.front();
    keys_.pop_front();
    m_.CRT.KeyPressed(key);
    awaitingOutput_ = true;
    // Counted from the key: the program may take its time to get to the next.
    if (!expecting_) SetLimit(m_.TStates + limit_);
    return;
  }
  if (next_ >= steps_.size()) {
    finished_ = true;
    m_.State.Running = 0;
    m_.StopReason = TStopReason::Stopped;
    return;
  }
  if (blocking && awaitingOutput_) {
    // Keys went in, nothing came out, and the program wants more.
    Fail("the program waits for a key, but the script has none before " + Quoted(steps_[next_].Text));
  } else if (blocking)
    Fail(Quoted(steps_[next_].Text) + " is not on the screen, and the program waits for a key");
}

void TSessionScript::SetLimit(uint64_t limit) {
  m_.TStateLimit = overallLimit_ != 0 ? std::min(limit, overallLimit_) : limit;
}

void TSessionScript::Output(std::string_view text) {
  if (text.empty()) return;
  m_.CountToNow();
  // The console draws a piece of output after this call: the one before it
  // is on the screen now.
  if (checkNext_ && expecting_ && !finished_) Advance();
  checkNext_ = false;
  if (finished_) return;
  if (awaitingOutput_) {
    awaitingOutput_ = false;
    // The first output after the keys: an expect waiting for it starts now,
    // and looks at the screen once this output is on it.
    if (keys_.empty() && next_ < steps_.size() && steps_[next_].Kind == TScriptStep::Expect) {
      if (!expecting_) StartExpect();
      SetLimit(expectStart_ + limit_);
      checkNext_ = true;
      return;
    }
  }
  checkNext_ = expecting_ && !steps_[next_].Text.empty() &&
               text.find(steps_[next_].Text.back()) != std::string_view::npos;
}

TSessionScript::TOutcome TSessionScript::Run() {
  auto savedKeyWanted = std::move(m_.OnKeyWanted);
  auto savedOutput = m_.OnConsoleOutput;
  const uint64_t savedLimit = m_.TStateLimit;
  overallLimit_ = savedLimit;
  // The script types in emulated time: nothing waits for real time to pass,
  // whatever clock the machine keeps otherwise.
  const bool savedRealTime = m_.Pacing.RealTime;
  m_.Pacing.RealTime = false;
  m_.OnKeyWanted = [this](bool blocking) { KeyWanted(blocking); };
  m_.OnConsoleOutput = [this, savedOutput](std::string_view text) {
    if (savedOutput) savedOutput(text);
    Output(text);
  };

  Advance();
  while (!finished_) {
    RunZ80(m_);
    if (finished_) break;
    // The run ended by itself: what it printed last may be what was expected.
    const TStopReason reason = m_.StopReason;
    Advance();
    if (next_ >= steps_.size() && keys_.empty()) break;
    if (reason == TStopReason::TStateLimit && !finished_) {
      if (overallLimit_ != 0 && m_.TStates >= overallLimit_) {
        Fail("the run reached its limit of " + std::to_string(overallLimit_) + " T-states");
      } else if (expecting_) {
        Fail(Quoted(steps_[next_].Text) + " did not appear within " + std::to_string(limit_) + " T-states");
      } else {
        Fail("the program did not take the keys sent within " + std::to_string(limit_) + " T-states");
      }
    } else if (!finished_) {
      EndedBy = reason;
      Fail("the program ended " + StopText(reason) + " before " +
           (expecting_ ? Quoted(steps_[next_].Text) + " appeared" : std::string("it took the keys sent")));
    }
  }

  m_.OnKeyWanted = std::move(savedKeyWanted);
  m_.OnConsoleOutput = std::move(savedOutput);
  m_.TStateLimit = savedLimit;
  m_.Pacing.RealTime = savedRealTime;
  return failed_ ? TOutcome::Failed : TOutcome::Done;
}
