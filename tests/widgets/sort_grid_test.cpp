#include "widgets/sort_grid.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseGridNumber, DecimalNumbersOnly) {
  const struct {
    const char* Text;
    bool Ok;
    double Value;
  } cases[] = {
      {"12", true, 12},   {" 7 ", true, 7},   {"-3", true, -3},    {"+4", true, 4},
      {"1.5", true, 1.5}, {"1,5", true, 1.5}, {"0100", true, 100}, {".5", true, 0.5},
      {"1e5", false, 0},  {"abc", false, 0},  {"", false, 0},      {"-", false, 0},
      {"1.2.3", false, 0}, {"0x10", false, 0}, {"inf", false, 0},  {"12 3", false, 0},
      {"00FF", false, 0},
  };
  for (const auto& c : cases) {
    double value = -999;
    EXPECT_EQ(ParseGridNumber(c.Text, value), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_DOUBLE_EQ(value, c.Value) << c.Text;
    }
  }
}

TEST(CompareGridText, IgnoresLetterCase) {
  EXPECT_EQ(CompareGridText("Start", "sTART"), 0);
  EXPECT_LT(CompareGridText("a", "B"), 0);
  EXPECT_GT(CompareGridText("Z", "a"), 0);
  EXPECT_LT(CompareGridText("ab", "ABC"), 0);
  EXPECT_LT(CompareGridText("0100", "A000"), 0);
  EXPECT_EQ(CompareGridText("", ""), 0);
}

TEST(SortedRowOrder, OrdersRows) {
  using V = std::vector<std::string>;
  using I = std::vector<int>;
  const struct {
    const char* What;
    V Cells;
    I Order;
  } cases[] = {
      {"text, case-insensitive and stable", {"b", "A", "a", "B", "c"}, {1, 2, 0, 3, 4}},
      {"numbers by value", {"10", "9", "100", "9"}, {1, 3, 0, 2}},
      {"one text cell makes the column text", {"10", "9", "x", "100"}, {0, 3, 1, 2}},
      {"empty cells go last", {"", "b", "", "a"}, {3, 1, 0, 2}},
      {"numbers with empty cells", {"", "20", " ", "3"}, {3, 1, 0, 2}},
      {"hex addresses as text", {"A000", "0103", "00FF", "0100"}, {2, 3, 1, 0}},
      {"all empty stays", {"", "", ""}, {0, 1, 2}},
      {"nothing to sort", {}, {}},
      {"equal numbers keep order", {"5", "05", "5.0", "4"}, {3, 0, 1, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(SortedRowOrder(c.Cells), c.Order) << c.What;
}

TEST(SortedRowOrder, LongCellsSortLikeShortOnes) {
  const std::string longA(5000, 'a'), longB = std::string(4999, 'a') + "B";
  EXPECT_EQ(SortedRowOrder({longB, longA, "A"}), (std::vector<int>{2, 1, 0}));
}

}  // namespace
