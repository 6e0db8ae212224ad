// Driving the p-System booted on the machine by answering what it asks: the
// console output is kept as one text, keys are handed over one at a time
// when the system waits for one (it throws away keys typed ahead of a
// prompt), and a run stops when a text appears, when the system waits for
// a key and none is queued, or at a T-state limit.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "host/machine.h"

namespace pascal {

class TPsystemSession {
 public:
  enum class TWait { Found, Waiting, Ended, Limit };

  explicit TPsystemSession(TMachine& machine);
  ~TPsystemSession();
  TPsystemSession(const TPsystemSession&) = delete;
  TPsystemSession& operator=(const TPsystemSession&) = delete;

  // Queues keys to type, one each time the system waits for a key.
  void Type(std::string_view keys) { keys_.insert(keys_.end(), keys.begin(), keys.end()); }
  bool KeysQueued() const { return !keys_.empty(); }

  // Runs until text appears in the output written from now on (empty: no
  // text is looked for), the system waits for a key with none queued, the
  // program ends by itself, or `tstates` more T-states have run.
  TWait Run(std::string_view text, uint64_t tstates);

  // Everything written to the console since the session began.
  const std::string& Output() const { return output_; }
  // Where the output of the last Run began.
  size_t RunStart() const { return runStart_; }

  // Keys wanted when none is queued: called with blocking as the machine
  // gives it; returns a key to hand over, or -1 to stop the run (Waiting).
  std::function<int(bool blocking)> KeySource;
  // Each piece of output as it comes, after it is kept.
  std::function<void(std::string_view text)> OutputSink;

 private:
  void KeyWanted(bool blocking);
  void Output(std::string_view text);

  TMachine& m_;
  std::string output_;
  std::deque<uint8_t> keys_;
  std::string looking_;
  size_t lookFrom_ = 0;
  size_t runStart_ = 0;
  bool found_ = false, waiting_ = false;
};

}  // namespace pascal
