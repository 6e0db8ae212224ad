#include "widgets/sort_grid.h"

#include <algorithm>
#include <numeric>

namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

unsigned char Folded(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

}  // namespace

bool ParseGridNumber(std::string_view text, double& value) {
  text = Trimmed(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  double whole = 0, fraction = 0, scale = 1;
  bool digits = false, inFraction = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digits = true;
      if (inFraction) {
        scale /= 10;
        fraction += (c - '0') * scale;
      } else {
        whole = whole * 10 + (c - '0');
      }
    } else if ((c == '.' || c == ',') && !inFraction) {
      inFraction = true;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  value = negative ? -(whole + fraction) : whole + fraction;
  return true;
}

int CompareGridText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int d = Folded(a[i]) - Folded(b[i]);
    if (d != 0) return d;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::vector<int> SortedRowOrder(const std::vector<std::string>& cells) {
  const int count = static_cast<int>(cells.size());
  std::vector<int> order(static_cast<size_t>(count));
  std::iota(order.begin(), order.end(), 0);

  std::vector<double> numbers(cells.size());
  bool numeric = false;
  for (int i = 0; i < count; ++i) {
    if (Trimmed(cells[i]).empty()) continue;
    numeric = ParseGridNumber(cells[i], numbers[i]);
    if (!numeric) break;
  }

  auto empty = [&](int row) { return Trimmed(cells[row]).empty(); };
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
    const bool ex = empty(x), ey = empty(y);
    if (ex || ey) return !ex && ey;
    if (numeric) return numbers[x] < numbers[y];
    return CompareGridText(cells[x], cells[y]) < 0;
  });
  return order;
}
