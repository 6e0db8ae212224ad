#include "host/pacing.h"

#include <cstdio>

int64_t TPacing::Lead(int64_t nowNs) {
  // In double: T-states times 10^9 would overflow 64 bits after some hours.
  auto lead = [&] {
    const double emulatedNs = static_cast<double>(TStates - AnchorTStates) * 1e9 / Hz();
    return static_cast<int64_t>(emulatedNs) - (nowNs - AnchorNs);
  };
  int64_t ahead = lead();
  if (ahead < -MostBehindNs) {
    Anchor(nowNs);
    ahead = 0;
  }
  return ahead;
}

TPacing::TPoll TPacing::EmptyPoll(int64_t nowNs) {
  if (!RealTime) return TPoll::Go;
  if (!Polling || TStates - LastPoll > PollGap) {
    Polling = true;
    PollRunStart = TStates;
    // At "max" the program ran ahead of real time until now; its wait keeps
    // real time from here.
    if (ClockHz == 0) Anchor(nowNs);
  }
  LastPoll = TStates;
  if (Idle()) return TPoll::Idle;
  // At a chosen clock the slices keep time already.
  if (ClockHz != 0) return TPoll::Go;
  LeadNs = Lead(nowNs);
  return LeadNs >= SliceNs ? TPoll::Pace : TPoll::Go;
}

double TPacing::MeasureHz(int64_t nowNs) {
  const int64_t ns = nowNs - MeasureNs;
  const int64_t tstates = TStates - MeasureTStates;
  StartMeasure(nowNs);
  if (ns <= 0) return -1;
  return static_cast<double>(tstates) * 1e9 / static_cast<double>(ns);
}

bool ParseClock(std::string_view text, uint32_t& hz) {
  if (text == "max") {
    hz = 0;
    return true;
  }
  // Digits, then at most three decimals: kHz, exact.
  uint64_t khz = 0;
  size_t i = 0, digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    if (digits >= 4) return false;
    khz = khz * 10 + uint64_t(text[i] - '0');
  }
  if (digits == 0) return false;
  khz *= 1000;
  if (i < text.size()) {
    if (text[i] != '.' || i + 1 == text.size()) return false;
    uint64_t scale = 100;
    for (++i; i < text.size(); ++i, scale /= 10) {
      if (text[i] < '0' || text[i] > '9' || scale == 0) return false;
      khz += uint64_t(text[i] - '0') * scale;
    }
  }
  const uint64_t value = khz * 1000;
  if (value < TPacing::LowestHz || value > TPacing::HighestHz) return false;
  hz = static_cast<uint32_t>(value);
  return true;
}

std::string ClockArgumentText(uint32_t hz) {
  if (hz == 0) return "max";
  // MHz with the decimals the kHz need, no trailing zeros.
  std::string text = std::to_string(hz / 1'000'000);
  uint32_t khz = hz / 1000 % 1000;
  if (khz != 0) {
    text += '.';
    for (uint32_t scale = 100; khz != 0; scale /= 10) {
      text += static_cast<char>('0' + khz / scale);
      khz %= scale;
    }
  }
  return text;
}

std::string SpeedText(double hz) {
  char text[32];
  const double mhz = hz / 1e6;
  // Two decimals where they tell (a clock of 4 against 3.98), none where
  // the figure is hundreds.
  if (mhz < 100) std::snprintf(text, sizeof text, "%.2f MHz", mhz);
  else std::snprintf(text, sizeof text, "%.0f MHz", mhz);
  return text;
}
