// The debug adapter's one checked reader of request arguments: each kind of
// value, its default when absent or null, and the refusal that names the
// argument and what it wants.
#include "dap/dap_arguments.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using json = nlohmann::json;

// The refusal's text, or "" when the read went through.
std::string Refusal(const std::function<void()>& read) {
  try {
    read();
  } catch (const TDapError& e) {
    return e.Message;
  }
  return "";
}

TEST(DapArguments, IntegersWithinTheirRangeAndNothingElse) {
  const json args = json::parse(R"({"n": 5, "big": 9223372036854775807, "huge": 18446744073709551615,
      "float": 1e300, "whole": 3.0, "half": 0.5, "negative": -1, "text": "5", "null": null, "list": [1]})");
  const TDapArguments a(args);
  EXPECT_EQ(a.Integer("n", 0, 10), 5);
  EXPECT_EQ(a.Integer("whole", 0, 10), 3);
  EXPECT_EQ(a.Integer("absent", 0, 10, 7), 7);
  EXPECT_EQ(a.Integer("null", 0, 10, 7), 7);
  const struct {
    const char* Name;
    std::string Refusal;
  } refused[] = {
      {"n", "bad arguments: n: an integer from 6 to 10 is wanted, not 5"},
      {"big", "bad arguments: big: an integer from 6 to 10 is wanted, not 9223372036854775807"},
      {"huge", "bad arguments: huge: an integer from 6 to 10 is wanted, not 18446744073709551615"},
      {"float", "bad arguments: float: an integer from 6 to 10 is wanted, not 1e+300"},
      {"half", "bad arguments: half: an integer from 6 to 10 is wanted, not 0.5"},
      {"negative", "bad arguments: negative: an integer from 6 to 10 is wanted, not -1"},
      {"text", "bad arguments: text: an integer from 6 to 10 is wanted, not \"5\""},
      {"list", "bad arguments: list: an integer from 6 to 10 is wanted, not [1]"},
      {"absent", "bad arguments: absent: missing (an integer from 6 to 10 is wanted)"},
      {"null", "bad arguments: null: missing (an integer from 6 to 10 is wanted)"},
  };
  for (const auto& c : refused) EXPECT_EQ(Refusal([&] { a.Integer(c.Name, 6, 10); }), c.Refusal) << c.Name;
}

TEST(DapArguments, TextsBooleansObjectsAndListsByTheirPath) {
  const json args = json::parse(R"({"s": "x", "b": true, "n": 1, "o": {"line": "ten"},
      "list": [{"line": 3}, {"line": 1e300}, 7], "names": ["a", "b"], "one": "a", "mixed": ["a", 1],
      "map": {"A": "a.dsk", "B": 2}})");
  const TDapArguments a(args);
  EXPECT_EQ(a.String("s"), "x");
  EXPECT_EQ(a.String("absent", "d"), "d");
  EXPECT_TRUE(a.Boolean("b", false));
  EXPECT_TRUE(a.Boolean("absent", true));
  EXPECT_EQ(a.Strings("names"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(a.Strings("one"), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(a.Strings("absent").empty());
  EXPECT_TRUE(a.Objects("absent").empty());
  EXPECT_EQ(a.Raw("absent"), nullptr);
  EXPECT_EQ(a.Object("o").NameOf("line"), "o.line");
  const struct {
    std::function<void()> Read;
    std::string Refusal;
  } refused[] = {
      {[&] { a.String("n"); }, "bad arguments: n: a text is wanted, not 1"},
      {[&] { a.String("absent"); }, "bad arguments: absent: missing (a text is wanted)"},
      {[&] { a.Boolean("s", false); }, "bad arguments: s: true or false is wanted, not \"x\""},
      {[&] { a.Object("s"); }, "bad arguments: s: an object is wanted, not \"x\""},
      {[&] { a.Object("o").Integer("line", 1, 9); }, "bad arguments: o.line: an integer from 1 to 9 is wanted, not \"ten\""},
      {[&] { a.Objects("list"); }, "bad arguments: list[2]: an object is wanted, not 7"},
      {[&] { a.Objects("s"); }, "bad arguments: s: a list of objects is wanted, not \"x\""},
      {[&] { a.Strings("mixed"); }, "bad arguments: mixed: a text or a list of texts is wanted, not [\"a\",1]"},
      {[&] { a.StringMap("map"); }, "bad arguments: map.B: a text is wanted, not 2"},
      {[&] { TDapArguments(json::array()); }, "bad arguments: \"arguments\" is not an object: []"},
  };
  for (const auto& c : refused) EXPECT_EQ(Refusal(c.Read), c.Refusal);
  // The items of a list are named by their index.
  const json two = json::parse(R"({"list": [{"line": 3}, {"line": 1e300}]})");
  const std::vector<TDapArguments> items = TDapArguments(two).Objects("list");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Integer("line", 1, 9), 3);
  EXPECT_EQ(Refusal([&] { items[1].Integer("line", 1, 9); }),
            "bad arguments: list[1].line: an integer from 1 to 9 is wanted, not 1e+300");
  // null arguments are no arguments; a long value is cut in the message.
  EXPECT_FALSE(TDapArguments(json()).Has("x"));
  EXPECT_EQ(DapShown(json(std::string(100, 'a'))), "\"" + std::string(39, 'a') + "...");
}

}  // namespace
