#include "dap/dap_c_values.h"

#include "text/text.h"

using json = nlohmann::json;

TCFrame TDapCValues::NoFrame_;

namespace {
constexpr char ErrNoSuchVariable[] = "no such variable: ";
}  // namespace

void TDapCValues::Invalidate() {
  Refs_.clear();
  Frames_.clear();
  FramesValid_ = false;
}

const std::vector<TCFrame>& TDapCValues::Frames(const TZ80State& state, const std::array<uint8_t, 65536>& memory) {
  if (!FramesValid_) {
    Frames_ = CFrames(Cdb, state, memory);
    FramesValid_ = true;
  }
  return Frames_;
}

const TCFrame& TDapCValues::FrameOf(size_t index) const {
  return index < Frames_.size() ? Frames_[index] : NoFrame_;
}

int TDapCValues::Remember(TRef ref) {
  // Scopes asked for again get the reference they had.
  if (ref.Kind != TRef::TKind::Value)
    for (size_t i = 0; i < Refs_.size(); ++i)
      if (Refs_[i].Kind == ref.Kind && Refs_[i].Frame == ref.Frame) return First + int(i);
  Refs_.push_back(std::move(ref));
  return First + int(Refs_.size() - 1);
}

int TDapCValues::LocalsReference(size_t frame) { return Remember({TRef::TKind::Locals, frame, {}}); }
int TDapCValues::GlobalsReference() { return Remember({TRef::TKind::Globals, 0, {}}); }

std::vector<TCValue> TDapCValues::ValuesOf(const TRef& ref, const TCMachineView& machine) {
  switch (ref.Kind) {
    case TRef::TKind::Locals:
      return CLocals(Cdb, FrameOf(ref.Frame));
    case TRef::TKind::Globals:
      return CGlobals(Cdb);
    case TRef::TKind::Value:
      return CChildren(Cdb, ref.Value, FrameOf(ref.Frame), machine);
  }
  return {};
}

json TDapCValues::VariableJson(const TCValue& value, size_t frame, const TCMachineView& machine) {
  const TCFrame& f = FrameOf(frame);
  json v = {{"name", value.Name},
            {"value", CValueText(Cdb, value, f, machine)},
            {"type", value.Type.Text()},
            {"evaluateName", value.Expression},
            {"variablesReference", 0}};
  if (CHasChildren(Cdb, value, f, machine)) v["variablesReference"] = Remember({TRef::TKind::Value, frame, value});
  if (value.Place.Kind == TCPlace::TKind::Memory && value.Unavailable.empty())
    v["memoryReference"] = "0x" + HexWord(value.Place.Address);
  if (!value.Settable || !value.Unavailable.empty() || (!value.Type.IsScalar() && !value.Type.IsPointer()))
    v["presentationHint"] = {{"attributes", json::array({"readOnly"})}};
  return v;
}

json TDapCValues::Variables(int reference, const TCMachineView& machine) {
  json out = json::array();
  if (!Owns(reference)) return out;
  const TRef ref = Refs_[size_t(reference - First)];
  for (const TCValue& v : ValuesOf(ref, machine)) out.push_back(VariableJson(v, ref.Frame, machine));
  return out;
}

std::optional<std::string> TDapCValues::SetVariable(int reference, const std::string& name, const std::string& text,
                                                    TZ80State& state, std::array<uint8_t, 65536>& memory,
                                                    std::string& why) {
  if (!Owns(reference)) {
    why = ErrNoSuchVariable + name;
    return std::nullopt;
  }
  const TRef ref = Refs_[size_t(reference - First)];
  const TCMachineView machine{state, memory};
  for (const TCValue& v : ValuesOf(ref, machine)) {
    if (v.Name != name) continue;
    if (!CSetValue(Cdb, v, FrameOf(ref.Frame), state, memory, text, why)) return std::nullopt;
    return CValueText(Cdb, v, FrameOf(ref.Frame), machine);
  }
  why = ErrNoSuchVariable + name;
  return std::nullopt;
}

std::optional<json> TDapCValues::Evaluate(const std::string& text, size_t frame, const TCMachineView& machine,
                                          std::string& why) {
  Frames(machine.State, machine.Memory);
  TCValue value;
  if (!CEvaluate(Cdb, FrameOf(frame), machine, text, value, why)) return std::nullopt;
  json v = VariableJson(value, frame, machine);
  json body = {{"result", v["value"]}, {"type", v["type"]}, {"variablesReference", v["variablesReference"]}};
  if (v.contains("memoryReference")) body["memoryReference"] = v["memoryReference"];
  return body;
}
