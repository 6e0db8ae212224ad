// A console view that remembers what the console told it, for tests that
// check which cells are reported and what is invalidated.
#pragma once

#include <array>
#include <set>
#include <utility>
#include <vector>

#include "terminal/crt_console.h"

struct TRecordingView : TCrtConsoleView {
  std::set<std::pair<int, int>> Cells;  // (column, row) reported changed
  std::vector<std::array<int, 4>> Rects;
  int InvalidateAllCount = 0;
  int SizeChangedCount = 0;
  int FocusRequests = 0;
  bool CaretShown = false;
  std::array<int, 4> Caret{};  // x, y, width, height of the last ShowCaret
  int ShowCaretCount = 0;
  int HideCaretCount = 0;

  void CellChanged(int column, int row) override { Cells.insert({column, row}); }
  void InvalidateRect(int left, int top, int right, int bottom) override {
    Rects.push_back({left, top, right, bottom});
  }
  void InvalidateAll() override { ++InvalidateAllCount; }
  void SizeChanged() override { ++SizeChangedCount; }
  void ShowCaret(int x, int y, int width, int height) override {
    CaretShown = true;
    Caret = {x, y, width, height};
    ++ShowCaretCount;
  }
  void HideCaret() override {
    CaretShown = false;
    ++HideCaretCount;
  }
  void RequestFocus() override { ++FocusRequests; }

  void Clear() { *this = TRecordingView{}; }
};
