// IMachineObserver: what the machine tells an observer attached to it
// (TMachine::Debugger) - the debugger implements it. The machine calls it
// only while one is attached, and reads, writes and opcode fetches only of
// the addresses and pages the observer marked (TMachine::DebugTraps,
// DebugFetchPages and the others): with nothing attached the machine runs
// as if there were no observer.
#pragma once

#include <cstdint>
#include <string>

class IMachineObserver {
 public:
  // An opcode fetch that reached the trap. Returns -1 to go on with the trap,
  // or the byte the fetch must hand the core (the machine was rewound or
  // stopped during a pause of the observer's).
  virtual int OnOpcodeFetch(uint16_t address) = 0;
  // A data read of, or a write to, a marked address or page.
  virtual void OnRead(uint16_t address) = 0;
  virtual void OnWrite(uint16_t address, uint8_t value) = 0;
  // Every port access.
  virtual void OnPortIn(uint16_t port, uint8_t value) = 0;
  virtual void OnPortOut(uint16_t port, uint8_t value) = 0;
  // After a pause of the machine's own (breakpoint table, single step):
  // -1 to go on with the trap, or the byte the fetch must hand the core
  // (the observer moved the machine during the pause).
  virtual int AfterMachinePause() = 0;
  // Before the registers may change by hand during a run (a pause, a reset).
  virtual void NoteRegistersChange() = 0;
  // The run has ended.
  virtual void OnRunEnded() = 0;
  // Whether the observer holds the machine in a pause of its own (a
  // breakpoint or step of the debugger's), from which a run may continue.
  virtual bool Pausing() const = 0;
  // Whether an opcode fetch at address may make the observer pause: a
  // breakpoint there, a stop pending, a step under way. A jump to itself
  // that it watches is no dead end (TMachine::AtDeadJump).
  virtual bool WatchesFetchAt(uint16_t address) const = 0;
  // A BDOS file call on a folder drive was served: its line names the
  // function, the FCB's file and the result ("BDOS 15 open A:X.COM -> 00").
  virtual void OnFileCall(const std::string& /*line*/) {}

 protected:
  ~IMachineObserver() = default;
};
