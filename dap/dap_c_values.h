// The debug adapter's view of a C program (dap/dap_server.cpp asks it):
// the C frames of the call stack, the scopes Locals and Globals, variables
// that open into their parts by reference, evaluate and setVariable with C
// names, and C conditions for breakpoints. It turns cdebug/c_values.h's
// answers into the protocol's objects; references are good until the
// program runs again (Invalidate), as the protocol has them.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cdebug/c_values.h"
#include "cdebug/cdb.h"

class TSourceMap;

class TDapCValues {
 public:
  TCdb Cdb;
  bool Active() const { return !Cdb.Empty(); }
  // The program ran or was rewound: frames and references are let go.
  void Invalidate();

  // The C frames of the machine as it is now (computed once a stop).
  const std::vector<TCFrame>& Frames(const TZ80State& state, const std::array<uint8_t, 65536>& memory);

  // Scope references of frame (an index of Frames).
  int LocalsReference(size_t frame);
  int GlobalsReference();
  // Whether reference is one of these (the adapter's own are below First).
  static constexpr int First = 1000;
  bool Owns(int reference) const { return reference >= First && size_t(reference - First) < Refs_.size(); }

  // The variables of reference: each with name, value, type,
  // evaluateName, variablesReference (above 0 when it opens) and
  // memoryReference when it lives in memory.
  nlohmann::json Variables(int reference, const TCMachineView& machine);
  // Sets the variable name of reference from text; the new value's text, or
  // nothing with why. The caller readies the machine for the write first.
  std::optional<std::string> SetVariable(int reference, const std::string& name, const std::string& text,
                                         TZ80State& state, std::array<uint8_t, 65536>& memory, std::string& why);
  // A C expression in frame: the evaluate response's body, or nothing with why.
  std::optional<nlohmann::json> Evaluate(const std::string& text, size_t frame, const TCMachineView& machine,
                                         std::string& why);

 private:
  struct TRef {
    enum class TKind : uint8_t { Locals, Globals, Value } Kind;
    size_t Frame = 0;
    TCValue Value;
  };
  std::vector<TRef> Refs_;
  std::vector<TCFrame> Frames_;
  bool FramesValid_ = false;
  static TCFrame NoFrame_;
  const TCFrame& FrameOf(size_t index) const;
  int Remember(TRef ref);
  std::vector<TCValue> ValuesOf(const TRef& ref, const TCMachineView& machine);
  nlohmann::json VariableJson(const TCValue& value, size_t frame, const TCMachineView& machine);
};
