#include "profile/profiler.h"

#include <algorithm>

#include "host/machine.h"

// The shadow stack's records are read back soon after they are written (a
// routine of a few steps returns): two words GCC loads as one would wait
// for the two stores that wrote them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-slp-vectorize")
#endif

namespace {

constexpr uint32_t NoDepth = 0x10000;
constexpr uint32_t NoSite = 0x10000;

// Where a frame's return address lies, as the core compares SP with the
// watermark: SP - 1, so that a stack that starts at 0000h (its first push
// at FFFEh) is deepest at FFFDh rather than shallowest.
uint32_t DepthOf(uint16_t sp) { return uint16_t(sp - 1); }

}  // namespace

bool TProfiler::ServedBdosPage() const {
  return Machine.BdosFiles.Attached() && BdosPageEntry(Machine.Z80Memory);
}

TProfiler::TProfiler(TMachine& machine) : Machine(machine), Owner_(65536, NoRoutine), Entry_(65536, 0) {
  Frames_.reserve(MostFrames);
  Core_.Event = OnEvent;
  Core_.Call = OnCall;
  Core_.Rise = OnRise;
  Core_.Context = this;
}

TProfiler::~TProfiler() {
  if (Machine.Callbacks.Profile == &Core_) Machine.Callbacks.Profile = nullptr;
}

void TProfiler::Start(bool calls) {
  if (!Counts_) {
    Counts_ = std::make_unique<TZ80ProfileCount[]>(65536);
    Packed_ = std::make_unique<uint64_t[]>(65536);
    Core_.Counts = Counts_.get();
    Core_.Packed = Packed_.get();
  }
  if (Root_ == NoRoutine || (!Counting_ && Frames_.empty())) {
    const uint16_t pc = Machine.State.PC;
    Root_ = Owner_[pc] != NoRoutine ? Owner_[pc] : pc;
  }
  if (calls && !Core_.Calls) {
    Core_.Calls = true;
    Arm();
  }
  Counting_ = true;
  Track();
  Machine.Callbacks.Profile = &Core_;
}

void TProfiler::Stop() {
  if (Machine.Callbacks.Profile == &Core_) Machine.Callbacks.Profile = nullptr;
  if (!Counting_) return;
  Counting_ = false;
  // What runs while nothing counts cannot close the frames open now: they
  // close here.
  for (auto it = Frames_.rbegin(); it != Frames_.rend(); ++it) Graph_.Closed(*it, Core_.Clock, Core_.Steps);
  Frames_.clear();
  Track();
}

void TProfiler::Reset() {
  if (Counts_) {
    std::fill(Counts_.get(), Counts_.get() + 65536, TZ80ProfileCount{});
    std::fill(Packed_.get(), Packed_.get() + 65536, 0);
  }
  std::fill(Owner_.begin(), Owner_.end(), NoRoutine);
  std::fill(Entry_.begin(), Entry_.end(), 0);
  Frames_.clear();
  Graph_ = TGraph{};
  Core_.Interrupts = Core_.Nmis = TZ80ProfileCount{};
  Core_.Clock = Core_.Steps = 0;
  Root_ = Counting_ ? Machine.State.PC : NoRoutine;
  if (Core_.Calls) Arm();
  Track();
}

void TProfiler::Arm() {
  if (!Counts_) return;
  // The machine's services are routines of their own however they are
  // reached (CP/M's BIOS is reached by jumps).
  Entry_[0x0005] = 1;
  for (unsigned a = 0xFF00; a < 0x10000; ++a) Entry_[a] = 1;
  // The BDOS page's own entry, while the machine serves it (folder drives).
  if (ServedBdosPage()) Entry_[MachineBdosEntry] = 1;
  for (unsigned a = 0; a < 65536; ++a) {
    uint64_t& w = Packed_[a];
    w &= ~ProfileFlags;
    if (Owner_[a] == NoRoutine) w |= ProfileLook | ProfileFirst;
    if (Entry_[a]) w |= ProfileLook;
  }
}

bool TProfiler::Empty() const {
  if (Core_.Interrupts.Executions != 0 || Core_.Nmis.Executions != 0) return false;
  if (!Counts_) return true;
  for (unsigned a = 0; a < 65536; ++a)
    if (Executions(uint16_t(a)) != 0) return false;
  return true;
}

// The counts moved into Counts, and those the core has added since.
uint64_t TProfiler::Executions(uint16_t address) const {
  return Counts_ ? Counts_[address].Executions + ProfilePackedExecutions(Packed_[address]) : 0;
}

uint64_t TProfiler::TStates(uint16_t address) const {
  return Counts_ ? Counts_[address].TStates + ProfilePackedTStates(Packed_[address]) : 0;
}

uint64_t TProfiler::TotalInstructions() const {
  uint64_t n = 0;
  for (unsigned a = 0; a < 65536; ++a) n += Executions(uint16_t(a));
  return n;
}

uint64_t TProfiler::TotalTStates() const {
  uint64_t t = Core_.Interrupts.TStates + Core_.Nmis.TStates;
  for (unsigned a = 0; a < 65536; ++a) t += TStates(uint16_t(a));
  return t;
}

bool TProfiler::IsEntry(uint16_t address) const { return Entry_[address] != 0; }

// ---- the shadow stack ------------------------------------------------------------------

void TProfiler::OnEvent(void* context, const TZ80ProfileEvent& event) {
  static_cast<TProfiler*>(context)->Event(event);
}

void TProfiler::Event(const TZ80ProfileEvent& e) {
  auto markEntry = [this](uint16_t a) {
    Entry_[a] = 1;
    Packed_[a] |= ProfileLook;
  };
  switch (e.Kind) {
    case TZ80ProfileEventKind::Look: {
      const uint16_t a = e.Pc;
      if (Entry_[a] && Current() != a) TailCall(a, e);
      uint64_t& flags = Packed_[a];
      if (flags & ProfileFirst) {
        Owner_[a] = Current();
        flags &= ~ProfileFirst;
        if (!Entry_[a]) flags &= ~ProfileLook;
      }
      break;
    }
    case TZ80ProfileEventKind::Call:
      Call(e.Pc, e.Target, e.SP, e.BC, e.Clock, e.Steps);
      break;
    case TZ80ProfileEventKind::Rise:
      CloseBelow(DepthOf(e.SP), e.Clock, e.Steps);
      break;
    case TZ80ProfileEventKind::Interrupt:
    case TZ80ProfileEventKind::Nmi: {
      markEntry(e.Target);
      const TRoutineId ack = e.Kind == TZ80ProfileEventKind::Nmi ? RoutineNmi : RoutineInterrupt;
      const uint32_t depth = DepthOf(e.SP);
      Push(Current(), e.Pc, ack, depth, e.Clock, e.Steps);
      Enter(ack, NoSite, e.Target, depth, e.BC, e.Clock + e.TStates, e.Steps, true);
      break;
    }
  }
}

// Come to the start of a routine called before, from another one: a tail
// call, which returns with the frame it came from. Back to a routine of the
// frames that return together (the one called, and the ones it jumped
// into since), it is a return into that one: the frames above it close
// (two routines that jump to each other in a loop open no frame a turn).
void TProfiler::TailCall(uint16_t a, const TZ80ProfileEvent& e) {
  // It returns through the word on top of the stack as it arrives: the
  // return address of the frame it came from, or one pushed since (a
  // dispatch that pushes where its routine is to return to).
  const uint32_t top = Frames_.empty() ? NoDepth : Frames_.back().Depth;
  const uint32_t depth = std::min(top, DepthOf(e.SP));
  for (size_t k = Frames_.size(); k-- > 0 && Frames_[k].Depth == depth;) {
    if (Frames_[k].Callee == a) {
      while (Frames_.size() > k + 1) {
        Graph_.Closed(Frames_.back(), e.Clock, e.Steps);
        Frames_.pop_back();
      }
      Track();
      return;
    }
    if (!Frames_[k].Tail) break;
  }
  Enter(Current(), NoSite, a, depth, e.BC, e.Clock, e.Steps, true);
}

void TProfiler::OnCall(TZ80Profile& core, uint16_t pc, uint16_t target, uint16_t sp, uint16_t bc, uint64_t clock,
                       uint64_t steps) {
  static_cast<TProfiler*>(core.Context)->Call(pc, target, sp, bc, clock, steps);
}

// (Every few steps of a program: the frame pushed and tracked as Enter
// would, the BDOS's entries left to it.)
void TProfiler::Call(uint16_t pc, uint16_t target, uint16_t sp, uint16_t bc, uint64_t clock, uint64_t steps) {
  // (An entry's word is flagged Look already: a load and a test on most
  // calls, instead of two stores, one of them to the word the loop adds
  // to at the call's first step.)
  if (!Entry_[target]) [[unlikely]] {
    Entry_[target] = 1;
    Packed_[target] |= ProfileLook;
  }
  const uint32_t depth = DepthOf(sp);
  if (target == 0x0005 || target == MachineBdosEntry) [[unlikely]] {
    Enter(Current(), pc, target, depth, bc, clock, steps);
    return;
  }
  Push(Current(), pc, target, depth, clock, steps);
  Core_.Watermark = depth;
  Core_.Quiet = target;
}

void TProfiler::OnRise(TZ80Profile& core, uint16_t, uint16_t, uint16_t sp, uint64_t clock, uint64_t steps) {
  static_cast<TProfiler*>(core.Context)->CloseBelow(DepthOf(sp), clock, steps);
}

void TProfiler::Enter(TRoutineId caller, uint32_t site, uint16_t address, uint32_t depth, uint16_t bc, uint64_t clock,
                      uint64_t steps, bool tail) {
  // CP/M's BDOS entry (and the machine's BDOS page's own): the calls
  // counted by function too.
  if (address == 0x0005 || (address == MachineBdosEntry && ServedBdosPage())) {
    const TRoutineId function = RoutineBdosBase + (bc & 0xFF);
    Push(caller, site, function, depth, clock, steps, tail);
    caller = function;
    site = address;
    tail = true;
  }
  Push(caller, site, address, depth, clock, steps, tail);
  Track();
}

void TProfiler::Push(TRoutineId caller, uint32_t site, TRoutineId callee, uint32_t depth, uint64_t clock,
                     uint64_t steps, bool tail) {
  if (Frames_.size() >= MostFrames) {
    TGraph::TPerRoutine& r = Graph_.Routines[Frames_.front().Callee];
    if (r.Open > 0) --r.Open;
    Frames_.erase(Frames_.begin());
  }
  Frames_.push_back(TFrame{Graph_.EdgeOf(caller, site, callee), callee, depth, tail, clock, steps});
  Graph_.Opened(callee, clock, steps);
}

void TProfiler::CloseBelow(uint32_t depth, uint64_t clock, uint64_t steps) {
  // SP far above a frame is on another stack (CP/M's BDOS runs on one of
  // its own, above the program's): that frame and those below it stay, for
  // the stack that comes back.
  while (!Frames_.empty() && Frames_.back().Depth < depth && depth - Frames_.back().Depth <= StackSwitch) {
    Graph_.Closed(Frames_.back(), clock, steps);
    Frames_.pop_back();
  }
  Track();
}

void TProfiler::Track() {
  Core_.Watermark = Frames_.empty() ? NoDepth : Frames_.back().Depth;
  const TRoutineId current = Current();
  Core_.Quiet = RoutineIsAddress(current) ? current : 0x10000;
}

void TProfiler::TGraph::Opened(TRoutineId callee, uint64_t clock, uint64_t steps) {
  TPerRoutine& r = Routines[callee];
  ++r.Calls;
  if (r.Open++ == 0) {
    r.OpenClock = clock;
    r.OpenSteps = steps;
  }
}

uint32_t TProfiler::TGraph::EdgeOfSlow(TCached& cached, uint64_t key, TRoutineId caller, uint32_t site,
                                        TRoutineId callee) {
  const auto [it, fresh] = EdgeIndex.try_emplace(key, uint32_t(Edges.size()));
  cached.Key = key;
  cached.Edge = it->second;
  if (fresh) {
    TCallEdge edge;
    edge.Caller = caller;
    edge.Site = site;
    edge.Callee = callee;
    Edges.push_back(edge);
  }
  return it->second;
}

void TProfiler::TGraph::Closed(const TFrame& frame, uint64_t clock, uint64_t steps) {
  TCallEdge& edge = Edges[frame.Edge];
  ++edge.Calls;
  edge.Instructions += steps - frame.Steps;
  edge.TStates += clock - frame.Clock;
  TPerRoutine& r = Routines[frame.Callee];
  if (r.Open > 0 && --r.Open == 0) {
    r.InclusiveInstructions += steps - r.OpenSteps;
    r.InclusiveTStates += clock - r.OpenClock;
  }
}

TProfiler::TGraph TProfiler::Snapshot() const {
  TGraph g = Graph_;
  for (auto it = Frames_.rbegin(); it != Frames_.rend(); ++it) g.Closed(*it, Core_.Clock, Core_.Steps);
  return g;
}

std::vector<TCallEdge> TProfiler::Edges() const {
  const TGraph g = Snapshot();
  std::vector<TCallEdge> edges;
  edges.reserve(g.Edges.size());
  for (const TCallEdge& edge : g.Edges)
    if (edge.Calls != 0) edges.push_back(edge);
  std::sort(edges.begin(), edges.end(), [](const TCallEdge& a, const TCallEdge& b) {
    return a.Caller != b.Caller ? a.Caller < b.Caller : a.Site != b.Site ? a.Site < b.Site : a.Callee < b.Callee;
  });
  return edges;
}

std::vector<TRoutineStats> TProfiler::Routines() const {
  std::unordered_map<TRoutineId, TRoutineStats> stats;
  auto row = [&stats](TRoutineId id) -> TRoutineStats& {
    TRoutineStats& s = stats[id];
    s.Id = id;
    return s;
  };
  if (Counts_)
    for (unsigned a = 0; a < 65536; ++a) {
      const uint64_t n = Executions(uint16_t(a));
      if (n == 0) continue;
      // Code counted before calls were (coverage alone) has no routine:
      // the root's.
      TRoutineStats& s = row(Owner_[a] != NoRoutine ? Owner_[a] : Root_);
      s.SelfInstructions += n;
      s.SelfTStates += TStates(uint16_t(a));
    }
  if (Core_.Interrupts.Executions != 0) {
    TRoutineStats& s = row(RoutineInterrupt);
    s.SelfInstructions = 0;
    s.SelfTStates = Core_.Interrupts.TStates;
  }
  if (Core_.Nmis.Executions != 0) {
    TRoutineStats& s = row(RoutineNmi);
    s.SelfTStates = Core_.Nmis.TStates;
  }
  const TGraph g = Snapshot();
  for (TRoutineId id = 0; id < g.Routines.size(); ++id) {
    const TGraph::TPerRoutine& r = g.Routines[id];
    if (r.Calls == 0) continue;
    TRoutineStats& s = row(id);
    s.Calls = r.Calls;
    s.InclusiveInstructions = r.InclusiveInstructions;
    s.InclusiveTStates = r.InclusiveTStates;
  }
  if (Root_ != NoRoutine && !stats.empty()) {
    TRoutineStats& s = row(Root_);
    s.InclusiveInstructions = TotalInstructions();
    s.InclusiveTStates = TotalTStates();
  }
  std::vector<TRoutineStats> rows;
  rows.reserve(stats.size());
  for (const auto& [id, s] : stats) rows.push_back(s);
  std::sort(rows.begin(), rows.end(), [](const TRoutineStats& a, const TRoutineStats& b) { return a.Id < b.Id; });
  return rows;
}
