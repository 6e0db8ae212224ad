// The run controls. The processor runs inside RunZ80; pauses happen inside the
// fetch trap and are steered by StepCounter and Running, which these
// operations set.
#include "host/run_control.h"

#include "host/host_texts.h"
#include "text/text.h"

namespace {

// Marks the run as over however run_Z80 is left: a test's fake platform ends
// a wait by throwing.
struct TRunScope {
  TMachine& Machine;
  explicit TRunScope(TMachine& machine) : Machine(machine) { Machine.RunInProgress = true; }
  ~TRunScope() {
    // A "Do call" whose return was never reached leaves nothing behind.
    Machine.FinishDoCall();
    Machine.RunInProgress = false;
    if (Machine.Debugger) Machine.Debugger->OnRunEnded();
  }
  TRunScope(const TRunScope&) = delete;
  TRunScope& operator=(const TRunScope&) = delete;
};

// Where "Do call" pauses: after CALL nn / CALL cc,nn (three bytes) or RST p
// (one byte); -1 for any other instruction.
int ReturnAddressOfCall(const TMachine& m) {
  const uint16_t pc = m.State.PC;
  const uint8_t op = m.Z80Memory[pc];
  if (op == 0xCD || (op & 0xC7) == 0xC4) return static_cast<uint16_t>(pc + 3);
  if ((op & 0xC7) == 0xC7) return static_cast<uint16_t>(pc + 1);
  return -1;
}

}  // namespace

bool RunZ80(TMachine& m) {
  // The terminal takes the keys even when the press starts no second run: the
  // user typing next means them for the program.
  m.CRT.SetFocus();
  if (m.RunInProgress) return false;
  m.State.Running = 1;
  m.StopReason = TStopReason::None;
  m.DiscErrorDrive = -1;
  m.DiscError = 0;
  m.DiscErrorRepeats = 0;
  m.Output.ShowStatus(host_text::StatusRunning);
  {
    TRunScope scope(m);
    m.CountingRun = m.CountInstructions || m.TStateLimit != 0;
    m.CountedCycles = static_cast<uint32_t>(m.State.Cycles);
    // Real time goes on from now; a run of polls starts afresh.
    m.Pacing.Resync(static_cast<uint32_t>(m.State.Cycles));
    m.Pacing.OtherService();
    m.Pacing.Anchor(m.Platform.ClockNs());
    m.Pacing.StartMeasure(m.Platform.ClockNs());
    // With no window nothing can set a breakpoint or turn stepping on later.
    const bool withoutWindow =
        !m.WindowAttached && m.Breakpoints.Count == 0 && !m.SingleStepEnabled && !m.Output.ShowPC && !m.Debugger;
    m.Callbacks.FetchHook = withoutWindow ? FetchHookWithoutWindow : FetchHook;
    m.Callbacks.SliceLength = m.NextSliceLength();
    // A turn left due by the last run would keep every fetch on the hook.
    m.TurnDue = false;
    m.UpdatePageMaps();
    run_Z80(m.State, m.Callbacks, 2147483647);
  }
  if (m.StopReason == TStopReason::None) m.StopReason = TStopReason::Stopped;
  // A stopped run's files are the host's to look at: what the program
  // wrote and the folder drives hold back is written now.
  m.BdosFiles.Flush();
  // A dead HALT's or jump's status says where the processor is left, a
  // failed boot's why.
  const bool saidWhy = m.StopReason == TStopReason::HaltedForEver || m.StopReason == TStopReason::JumpedToItself ||
                       m.StopReason == TStopReason::BootFailed;
  // A stop that told the user in a box said so on the status line already.
  if (!saidWhy && m.Output.Status != host_text::StatusCpuStopped) m.Output.ShowStatus(host_text::StatusCpuStopped);
  // The panes show where the run ended, without asking (and views that copy
  // the status line see the stop).
  m.ShowStopDisplays();
  // The end of a run is a line of the Debug page, not a box of its own: a
  // stop that has something to say (a warm boot, an error) says it in one.
  m.Output.DebugOut(host_text::MsgRunEnded);
  return true;
}

void StopZ80(TMachine& m) {
  m.State.Running = 0;
  m.StopReason = TStopReason::Stopped;
  m.Output.ShowStatus(host_text::StatusStoppingCpu);
}

void ResetZ80(TMachine& m) {
  // The reset sets the clock to 0: what ran before it counts first.
  m.BeforeHandsOn();
  reset_Z80(m.State);
  m.CountedCycles = static_cast<uint32_t>(m.State.Cycles);
  m.Pacing.Resync(static_cast<uint32_t>(m.State.Cycles));
  ShowState(m);
  // A run in progress is not ended by a reset: the status says so rather
  // than "stopped".
  if (m.Paused) m.Output.ShowStatus(host_text::StatusCpuResetPaused);
  else if (m.RunInProgress) m.Output.ShowStatus(host_text::StatusCpuResetRunning);
  else m.Output.ShowStatus(host_text::StatusCpuReset);
}

void ShowState(TMachine& m) { m.ShowStopDisplays(); }

bool ToggleSingleStep(TMachine& m) {
  m.SingleStepEnabled = !m.SingleStepEnabled;
  m.StepCounter = (m.SingleStepEnabled && m.State.Running != 0) ? 1 : 0;
  m.UpdatePageMaps();
  return m.SingleStepEnabled;
}

void Step(TMachine& m) {
  if (m.State.Running != 0) m.StepCounter = 1;
  if (!m.SingleStepEnabled) m.Output.ShowStatus(host_text::StatusStepRunning);
}

bool ContinueZ80(TMachine& m) {
  if (!m.RunInProgress) return RunZ80(m);
  m.CRT.SetFocus();
  const bool debuggerPause = m.Debugger && m.Debugger->Pausing();
  if ((!m.Paused && !debuggerPause) || m.State.Running == 0) return false;
  m.SingleStepEnabled = false;
  m.StepCounter = 1;
  m.Output.ShowStatus(host_text::StatusRunning);
  return true;
}

void DoCall(TMachine& m) {
  // Only at the start of an instruction: inside a prefixed one PC points at
  // its second byte, which is no opcode of its own.
  const int target = m.RunInProgress && !m.DoCallActive && m.State.PC == m.State.OpcodePC
                         ? ReturnAddressOfCall(m)
                         : -1;
  if (target < 0) {
    Step(m);
    return;
  }
  const uint16_t returnAddress = static_cast<uint16_t>(target);
  const TBreakpointAdd added = AddBreakpoint(m, returnAddress);
  if (added == TBreakpointAdd::TableFull) {
    Step(m);
    return;
  }
  m.DoCallActive = true;
  m.DoCallReturn = returnAddress;
  m.DoCallAddedBreakpoint = added == TBreakpointAdd::Added;
  m.DoCallSingleStep = m.SingleStepEnabled;
  m.SingleStepEnabled = false;
  m.UpdatePageMaps();
  Step(m);
}

TBreakpointAdd AddBreakpoint(TMachine& m, uint16_t address) {
  if (m.Breakpoints.BreakpointLookup(address) > 0) return TBreakpointAdd::AlreadyPresent;
  if (!m.Breakpoints.BreakpointAdd(address)) return TBreakpointAdd::TableFull;
  m.UpdatePageMaps();
  return TBreakpointAdd::Added;
}

bool RemoveBreakpoint(TMachine& m, uint16_t address) {
  int slot = m.Breakpoints.BreakpointLookup(address);
  if (slot == 0) return false;
  m.Breakpoints.BreakpointRemove(slot);
  m.UpdatePageMaps();
  // The user took away the breakpoint "Do call" is heading for: the call will
  // not pause there, so single stepping is back as it was, now.
  if (m.DoCallActive && address == m.DoCallReturn) {
    m.DoCallAddedBreakpoint = false;
    m.FinishDoCall();
  }
  return true;
}
