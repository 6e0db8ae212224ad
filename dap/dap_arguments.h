// The arguments of a Debug Adapter Protocol request, read with their checks.
// Every value the adapter takes from a client's request comes through here:
// one of the wrong type or outside its range is refused with a TDapError that
// names it and says what it wants ("bad arguments: count: an integer from 0
// to 65536 is wanted, not 1e+300"), and is never used. An argument that is
// absent or null takes its default; a required one is refused as missing.
//
// A new argument is one line where its request is served, and a line in the
// README's list of the request's arguments:
//
//   const int64_t clock = args.Integer("clock", 1, 100'000'000, 4'000'000);  // optional, with default
//   const std::string cdb = args.String("cdbFile", "");                       // optional text
//   const std::string path = args.String("path");                             // required text
//   const bool profile = args.Boolean("profile", false);
//   const std::vector<std::string> dirs = args.Strings("dirs");               // one text or a list
//   for (const TDapArguments& b : args.Objects("breakpoints"))                // a list of objects
//     b.Integer("line", 1, TDapArguments::MostLine);                          // names "breakpoints[0].line"
//
// A value of several types (an address is a number or a text) is taken with
// Raw and checked by whoever reads it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// A request that cannot be served: the message goes back as the error response.
struct TDapError {
  std::string Message;
};

class TDapArguments {
 public:
  // The largest line number and frame or instruction count a client may name.
  static constexpr int64_t MostLine = 0x7FFFFFFF;

  // object: the request's arguments; null counts as an empty object, any
  // other value that is not an object is refused. path: where the object
  // sits in the request, for the messages ("" for the arguments themselves).
  explicit TDapArguments(const nlohmann::json& object, std::string path = "");

  // Present and not null.
  bool Has(std::string_view name) const;

  int64_t Integer(std::string_view name, int64_t least, int64_t most) const;
  int64_t Integer(std::string_view name, int64_t least, int64_t most, int64_t fallback) const;
  std::string String(std::string_view name) const;
  std::string String(std::string_view name, const std::string& fallback) const;
  bool Boolean(std::string_view name, bool fallback) const;
  // A required object.
  TDapArguments Object(std::string_view name) const;
  // A list of objects; none when absent.
  std::vector<TDapArguments> Objects(std::string_view name) const;
  // One text or a list of texts; none when absent.
  std::vector<std::string> Strings(std::string_view name) const;
  // An object whose values are texts, by name ("drives").
  std::vector<std::pair<std::string, std::string>> StringMap(std::string_view name) const;
  // The value itself, unchecked (nullptr when absent or null).
  const nlohmann::json* Raw(std::string_view name) const;

  // The argument's name as the messages give it: "breakpoints[2].line".
  std::string NameOf(std::string_view name) const;
  // A refusal of the argument: "bad arguments: NAME: " + what.
  [[noreturn]] void Refuse(std::string_view name, const std::string& what) const;

 private:
  const nlohmann::json& Wanted(std::string_view name, const char* kind) const;

  const nlohmann::json* Object_;
  std::string Path_;
};

// A value as the messages show it: its JSON text, cut after 40 characters.
std::string DapShown(const nlohmann::json& value);
