// Real time as a real machine keeps it. The emulated processor runs far
// faster than a Z80; TPacing holds its emulated time (T-states at the
// machine's clock) against real time (the platform's clock), so that:
//
// - at a chosen clock (ClockHz) the machine runs no faster than that clock,
//   in slices with a sleep after each (the slice hook and the window's turn
//   call the machine's KeepClock);
// - at "max" (ClockHz 0) it runs as fast as the host goes, except while it
//   does nothing but poll the console status (CONST with no key): then the
//   program is waiting, and its emulated time keeps a real Z80's pace at
//   NominalHz, so that a delay loop that polls ends when it would on the real
//   machine, not sooner (a sign-on screen stays up as long) and not later;
// - a program that has polled with nothing else happening for longer than a
//   real machine's delays (IdleAfter T-states) is idle, waiting for a
//   person: each further poll waits for a key at next to no cost.
//
// Any other service (output, a key read, a disc) ends a run of polls, and
// with it idling. Session scripts keep emulated time only (RealTime false).
// No Qt, no clock of its own: the machine hands it the platform's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TPacing {
  // A real machine's clock, which polling keeps to at "max".
  static constexpr uint32_t NominalHz = 4'000'000;
  // The clocks that may be chosen, in Hz.
  static constexpr uint32_t LowestHz = 100'000;
  static constexpr uint32_t HighestHz = 1'000'000'000;
  // Emulated time ahead of real time at which the machine sleeps: at a
  // chosen clock a slice is this long at that clock; polling at "max" runs
  // this far ahead before it sleeps. 100 sleeps a second cost nothing
  // measurable, and a key is seen within a slice.
  static constexpr int64_t SliceNs = 10'000'000;
  // A lead shorter than this is not slept off yet: however short the
  // slices (a window's turns may come more often), the machine sleeps at
  // most 200 times a second.
  static constexpr int64_t LeastSleepNs = 5'000'000;
  // Emulated time behind real time that is given up rather than caught up
  // (a pause, a key wait, a modal message, a host too slow for the clock):
  // the machine then goes on from now instead of racing to make it up.
  static constexpr int64_t MostBehindNs = 50'000'000;
  // Two empty polls at most this many T-states apart belong to one run of
  // polls; a program that computes longer between two polls is working, and
  // the next poll starts a new run.
  static constexpr int64_t PollGap = 4000;
  // A run of polls longer than this (10 s at 4 MHz) is idle. WordStar 3.0's
  // sign-on waits 20.1 M T-states polling the console, the longest such
  // delay we know: half the threshold.
  static constexpr int64_t IdleAfter = 40'000'000;

  // The clock chosen, in Hz; 0 is "max".
  uint32_t ClockHz = 0;
  // False keeps emulated time only: no sleeps and no idle waits (a session
  // script types its keys in emulated time).
  bool RealTime = true;

  // ---- emulated time ----
  // T-states run, counted from the processor's clock (Count). A clock set
  // back (a step back) takes nothing back: real time does not go back either.
  int64_t TStates = 0;
  uint32_t SeenCycles = 0;
  void Count(uint32_t cycles) {
    const int32_t moved = static_cast<int32_t>(cycles - SeenCycles);
    if (moved > 0) TStates += moved;
    SeenCycles = cycles;
  }
  // The processor's clock was set anew (a run starts, a reset): counting
  // goes on from there.
  void Resync(uint32_t cycles) { SeenCycles = cycles; }

  // The rate emulated time keeps in real time.
  uint32_t Hz() const { return ClockHz != 0 ? ClockHz : NominalHz; }
  // How far emulated time is ahead of real time at nowNs (negative: behind);
  // a machine too far behind is lined up with now first (MostBehindNs).
  int64_t Lead(int64_t nowNs);
  // Lines emulated time up with real time at nowNs.
  void Anchor(int64_t nowNs) {
    AnchorTStates = TStates;
    AnchorNs = nowNs;
  }

  // ---- runs of polls ----
  enum class TPoll : uint8_t {
    Go,    // answer at once
    Pace,  // emulated time is a slice ahead: wait the lead (LeadNs) for a key
    Idle,  // idle: wait a little for a key
  };
  // An empty poll at nowNs, after Count: what the machine does with it.
  TPoll EmptyPoll(int64_t nowNs);
  // Anything but an empty poll: the run of polls is over.
  void OtherService() { Polling = false; }
  bool Idle() const { return Polling && TStates - PollRunStart > IdleAfter; }
  int64_t LeadNs = 0;  // the lead of the last Pace

  // ---- looks for keys ----
  // A look at the platform's messages costs a system call (the runner) or
  // a turn of the window's event loop (some 100 microseconds): a tight loop
  // of polls kept to 4 MHz makes some 80,000 polls a second. Within a run
  // of polls the machine looks in its waits, which let every message in,
  // keys too, and come at least every slice; a poll looks by itself only
  // when no wait has come for LookGap T-states (20 ms at 4 MHz: a host too
  // slow to get ahead of the clock). The first poll of a run, and every
  // poll in emulated time only, look.
  static constexpr int64_t LookGap = 80'000;
  int64_t LastLook = 0;
  // After Count: whether this poll looks (and if so, noted as the last).
  bool LookDue() {
    if (Polling && RealTime && TStates - LastLook < LookGap && TStates >= LastLook) return false;
    LastLook = TStates;
    return true;
  }
  void Looked() { LastLook = TStates; }

  // ---- the effective speed ----
  // Emulated T-states per second of real time since the last call (or
  // StartMeasure); -1 when no time has passed.
  double MeasureHz(int64_t nowNs);
  void StartMeasure(int64_t nowNs) {
    MeasureTStates = TStates;
    MeasureNs = nowNs;
  }

  int64_t AnchorTStates = 0;
  int64_t AnchorNs = 0;
  bool Polling = false;
  int64_t PollRunStart = 0;
  int64_t LastPoll = 0;
  int64_t MeasureTStates = 0;
  int64_t MeasureNs = 0;
};

// "max", or a speed in MHz with at most three decimals ("4", "2.5",
// "3.579"), from 0.1 to 1000: hz 0 for max. False for anything else.
bool ParseClock(std::string_view text, uint32_t& hz);
// The text ParseClock reads back: "max", "4", "2.5".
std::string ClockArgumentText(uint32_t hz);
// A speed to read: "4 MHz", "2.5 MHz", "812 MHz".
std::string SpeedText(double hz);
