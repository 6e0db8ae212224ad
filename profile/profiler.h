// TProfiler: where a program's time goes and which of its code ran, counted
// by the processor itself (TZ80Profile, core/z80.h) at the cost of a few
// host instructions a step: every instruction's executions and T-states by
// its address, and a call graph.
//
// The call graph is kept on a shadow stack matched by SP. A CALL, CALL cc
// or RST opens a frame for the routine it calls; the frame closes when SP
// rises above the return address the call pushed (its RET, or a POP that
// takes the return address away, or a LD SP that leaves it behind), and so
// do the frames above it: a routine that pops its own return address has
// returned there, and one that leaves through a caller's RET closes with it.
// A frame more than StackSwitch bytes below SP is on another stack (CP/M's
// BDOS switches to its own, above the program's): a rise there closes it not.
// A jump (or a fall) into the start of a routine that was called before is
// a call of its own (a tail call): its frame closes with the frame it was
// made from. An interrupt or NMI opens a frame for its acknowledge
// ("interrupt acknowledge", "NMI acknowledge") with the handler's above it.
// A CALL 0005h is also counted by BDOS function, as "BDOS n: name".
//
// Routines: each address counts to the routine that was running the first
// time an instruction starting there ran (the one whose frame was on top).
// A routine is known by the address it was called at (and named after it:
// see TProfileNames); the code a run starts in is a routine too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/z80.h"

struct TMachine;

// A routine of the call graph: an address (0..FFFFh) or one of the kinds of
// time that belong to no address.
using TRoutineId = uint32_t;
constexpr TRoutineId RoutineBdosBase = 0x10000;  // + the function number: "BDOS n: name"
constexpr TRoutineId RoutineInterrupt = 0x10100; // interrupt acknowledge
constexpr TRoutineId RoutineNmi = 0x10101;       // NMI acknowledge
constexpr TRoutineId NoRoutine = 0xFFFFFFFF;
inline bool RoutineIsAddress(TRoutineId id) { return id <= 0xFFFF; }

// Calls from one routine to another, from one place.
struct TCallEdge {
  TRoutineId Caller = NoRoutine;
  uint32_t Site = 0x10000;  // the call's address; 0x10000 for a tail call (not known)
  TRoutineId Callee = NoRoutine;
  uint64_t Calls = 0;
  // Inclusive cost: from the routine's first instruction to the end of the
  // step that closed its frame (for a frame still open: to now).
  uint64_t Instructions = 0;
  uint64_t TStates = 0;
};

// A row of the routine table.
struct TRoutineStats {
  TRoutineId Id = NoRoutine;
  uint64_t Calls = 0;
  uint64_t SelfInstructions = 0;
  uint64_t SelfTStates = 0;
  // From the routine's outermost calls only, so that a routine that calls
  // itself is not counted twice; the routine a profile started in: all of it.
  uint64_t InclusiveInstructions = 0;
  uint64_t InclusiveTStates = 0;
};

class TProfiler {
 public:
  explicit TProfiler(TMachine& machine);
  ~TProfiler();  // leaves the machine
  TProfiler(const TProfiler&) = delete;
  TProfiler& operator=(const TProfiler&) = delete;

  TMachine& Machine;

  // Counting goes on (from the next opcode fetch that reaches the machine's
  // trap, or the next run) with calls: everything, or only executions (code
  // coverage, cheaper). A profile started with calls and started again
  // without them goes on with them. What was counted before is kept until
  // Reset.
  void Start(bool calls);
  // Counting stops; the counts stay.
  void Stop();
  // Every count to zero. The routine running now (PC's, with no frame
  // open) is where the call graph starts again.
  void Reset();
  bool Counting() const { return Counting_; }
  bool CountsCalls() const { return Core_.Calls; }
  // Whether anything was counted since the last Reset.
  bool Empty() const;

  // ---- what was counted ----
  uint64_t Executions(uint16_t address) const;
  uint64_t TStates(uint16_t address) const;
  const TZ80ProfileCount& Interrupts() const { return Core_.Interrupts; }
  const TZ80ProfileCount& Nmis() const { return Core_.Nmis; }
  // Instructions and T-states counted (with calls; T-states include the
  // acknowledges).
  uint64_t TotalInstructions() const;
  uint64_t TotalTStates() const;
  // The routine an address counts to; NoRoutine for one that never ran
  // while calls were counted.
  TRoutineId OwnerOf(uint16_t address) const { return Owner_[address]; }
  // The routine the call graph started in.
  TRoutineId Root() const { return Root_; }
  // Whether a routine was called (or tail-called) at address.
  bool IsEntry(uint16_t address) const;
  // The edges, the frames still open closed as of now (a copy).
  std::vector<TCallEdge> Edges() const;
  // Every routine that ran or was called, by id.
  std::vector<TRoutineStats> Routines() const;

  // The core's record (tests look at it; the machine's callbacks point at
  // it while counting).
  const TZ80Profile& Core() const { return Core_; }

 private:
  struct TFrame {
    uint32_t Edge;    // index into the graph's edges
    TRoutineId Callee;
    uint32_t Depth;   // (SP - 1) & FFFFh as the call left it; 0x10000: closes with nothing
    bool Tail;        // opened by a jump (a tail call), with the frame below it
    uint64_t Clock, Steps;
  };
  // The call graph of the frames closed so far.
  struct TGraph {
    std::vector<TCallEdge> Edges;
    // Edges by (caller, site, callee).
    std::unordered_map<uint64_t, uint32_t> EdgeIndex;
    // Per routine (by id): calls; the inclusive cost of its outermost
    // frames closed so far; how many of its frames are open, and where its
    // outermost open one began.
    struct TPerRoutine {
      uint64_t Calls = 0;
      uint64_t InclusiveInstructions = 0, InclusiveTStates = 0;
      uint64_t OpenClock = 0, OpenSteps = 0;
      uint32_t Open = 0;
    };
    std::vector<TPerRoutine> Routines = std::vector<TPerRoutine>(RoutineNmi + 1);
    // The edges looked up last, by a hash of their key: a program calls
    // from the same few places over and over.
    struct TCached {
      uint64_t Key = ~uint64_t(0);
      uint32_t Edge = 0;
    };
    static constexpr size_t CacheSize = 1024;
    std::vector<TCached> Cache = std::vector<TCached>(CacheSize);
    // (The cached edge at once; the index and a new edge out of line.)
    uint32_t EdgeOf(TRoutineId caller, uint32_t site, TRoutineId callee) {
      const uint64_t key = uint64_t(caller & 0x1FFFF) << 40 | uint64_t(site & 0x1FFFF) << 20 | (callee & 0xFFFFF);
      // (A place calls one routine, and is in one: by place and callee.)
      TCached& cached = Cache[(site ^ callee) & (CacheSize - 1)];
      return cached.Key == key ? cached.Edge : EdgeOfSlow(cached, key, caller, site, callee);
    }
    uint32_t EdgeOfSlow(TCached& cached, uint64_t key, TRoutineId caller, uint32_t site, TRoutineId callee);
    // (Given the frame's values, not the frame: read back from the frame
    // just written, the two words would wait for its stores.)
    void Opened(TRoutineId callee, uint64_t clock, uint64_t steps);
    void Closed(const TFrame& frame, uint64_t clock, uint64_t steps);
  };

  static void OnEvent(void* context, const TZ80ProfileEvent& event);
  void Event(const TZ80ProfileEvent& event);
  // A call and a rise of SP, as the core hands them over.
  static void OnCall(TZ80Profile& core, uint16_t pc, uint16_t target, uint16_t sp, uint16_t bc, uint64_t clock,
                     uint64_t steps);
  static void OnRise(TZ80Profile& core, uint16_t pc, uint16_t target, uint16_t sp, uint64_t clock, uint64_t steps);
  void Call(uint16_t pc, uint16_t target, uint16_t sp, uint16_t bc, uint64_t clock, uint64_t steps);
  void Push(TRoutineId caller, uint32_t site, TRoutineId callee, uint32_t depth, uint64_t clock, uint64_t steps,
            bool tail = false);
  // A jump into the start of a routine called before.
  void TailCall(uint16_t address, const TZ80ProfileEvent& event);
  // A routine's frame (and a BDOS call's by function, C being bc's low
  // byte), for a call, a tail call or an interrupt's handler.
  [[gnu::noinline]] void Enter(TRoutineId caller, uint32_t site, uint16_t address, uint32_t depth, uint16_t bc,
                               uint64_t clock, uint64_t steps, bool tail = false);
  // The frames (from the top) whose depth is below depth close.
  void CloseBelow(uint32_t depth, uint64_t clock, uint64_t steps);
  void Track();  // Quiet and Watermark from the top frame
  TRoutineId Current() const { return Frames_.empty() ? Root_ : Frames_.back().Callee; }
  // The graph with the frames still open closed as of now.
  TGraph Snapshot() const;
  void Arm();  // every count's flags as a fresh profile wants them
  // The machine serves the BDOS page's own entry (folder drives).
  bool ServedBdosPage() const;

  TZ80Profile Core_;
  std::unique_ptr<TZ80ProfileCount[]> Counts_;
  std::unique_ptr<uint64_t[]> Packed_;
  std::vector<TRoutineId> Owner_;
  std::vector<uint8_t> Entry_;
  std::vector<TFrame> Frames_;
  TRoutineId Root_ = NoRoutine;
  bool Counting_ = false;
  TGraph Graph_;
  // Deeper than any real program nests; a stack that grows without its
  // returns ever being seen (a program that resets SP and starts over
  // without returning) lets its oldest frames go, uncounted.
  static constexpr size_t MostFrames = 4096;
  // More than this many bytes above the innermost frame, SP is on another
  // stack.
  static constexpr uint32_t StackSwitch = 256;
};
