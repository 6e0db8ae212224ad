#include "pascal/psystem_session.h"

#include <algorithm>

#include "host/run_control.h"

namespace pascal {

TPsystemSession::TPsystemSession(TMachine& machine) : m_(machine) {
  m_.OnKeyWanted = [this](bool blocking) { KeyWanted(blocking); };
  m_.OnConsoleOutput = [this](std::string_view text) { Output(text); };
  // Keys go in in emulated time: nothing waits for real time to pass.
  m_.Pacing.RealTime = false;
}

TPsystemSession::~TPsystemSession() {
  m_.OnKeyWanted = nullptr;
  m_.OnConsoleOutput = nullptr;
}

void TPsystemSession::KeyWanted(bool blocking) {
  m_.CountToNow();
  int key = -1;
  if (!keys_.empty()) {
    key = keys_.front();
    keys_.pop_front();
  } else if (KeySource) {
    key = KeySource(blocking);
  }
  if (key >= 0) {
    m_.CRT.KeyPressed(uint8_t(key));
    return;
  }
  waiting_ = true;
  m_.State.Running = 0;
  m_.StopReason = TStopReason::Stopped;
}

void TPsystemSession::Output(std::string_view text) {
  output_.append(text.data(), text.size());
  if (OutputSink) OutputSink(text);
  if (!looking_.empty() && !found_) {
    // The text may have begun in an earlier piece.
    const size_t from = std::max(lookFrom_, output_.size() >= text.size() + looking_.size()
                                                ? output_.size() - text.size() - looking_.size()
                                                : size_t(0));
    if (output_.find(looking_, from) != std::string::npos) {
      found_ = true;
      m_.State.Running = 0;
      m_.StopReason = TStopReason::Stopped;
    }
  }
}

TPsystemSession::TWait TPsystemSession::Run(std::string_view text, uint64_t tstates) {
  looking_ = std::string(text);
  lookFrom_ = runStart_ = output_.size();
  found_ = waiting_ = false;
  m_.CountToNow();
  m_.TStateLimit = m_.TStates + tstates;
  RunZ80(m_);
  m_.TStateLimit = 0;
  looking_.clear();
  if (found_) return TWait::Found;
  if (waiting_) return TWait::Waiting;
  if (m_.StopReason == TStopReason::TStateLimit) return TWait::Limit;
  return TWait::Ended;
}

}  // namespace pascal
