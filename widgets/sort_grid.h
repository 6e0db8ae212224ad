// Row ordering of the sorting grid, apart from any window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A decimal number, with blanks around it allowed: optional sign, digits,
// optional fraction after "." or ",". Nothing else (no exponent, no hex).
bool ParseGridNumber(std::string_view text, double& value);

// Case-insensitive comparison of UTF-8 texts: A..Z fold to a..z, other bytes
// compare by value (callers fold other letters before handing texts over).
// Negative, zero or positive like strcmp.
int CompareGridText(std::string_view a, std::string_view b);

// The order rows take when sorted by a column holding these cells: the
// returned vector lists the old row indices in their new order. Stable and
// ascending; numeric when every non-empty cell is a number (and there is
// one), as text otherwise; empty cells last.
std::vector<int> SortedRowOrder(const std::vector<std::string>& cells);
