#include "dap/dap_arguments.h"

#include <cmath>

using json = nlohmann::json;

namespace {

constexpr char BadArguments[] = "bad arguments: ";
constexpr char Missing[] = "missing (";
constexpr char Wanted1[] = " is wanted, not ";
constexpr char NotObject[] = "an object is wanted, not ";

const json& EmptyObject() {
  static const json empty = json::object();
  return empty;
}

std::string Range(int64_t least, int64_t most) {
  return "an integer from " + std::to_string(least) + " to " + std::to_string(most);
}

}  // namespace

std::string DapShown(const json& value) {
  std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  if (text.size() > 40) text = text.substr(0, 40) + "...";
  return text;
}

TDapArguments::TDapArguments(const json& object, std::string path) : Object_(&object), Path_(std::move(path)) {
  if (object.is_null()) Object_ = &EmptyObject();
  else if (!object.is_object())
    throw TDapError{BadArguments + (Path_.empty() ? std::string("\"arguments\" is not an object: ")
                                                  : Path_ + ": " + NotObject) +
                    DapShown(object)};
}

std::string TDapArguments::NameOf(std::string_view name) const {
  return Path_.empty() ? std::string(name) : Path_ + "." + std::string(name);
}

void TDapArguments::Refuse(std::string_view name, const std::string& what) const {
  throw TDapError{BadArguments + NameOf(name) + ": " + what};
}

const json* TDapArguments::Raw(std::string_view name) const {
  const auto it = Object_->find(name);
  if (it == Object_->end() || it->is_null()) return nullptr;
  return &*it;
}

bool TDapArguments::Has(std::string_view name) const { return Raw(name) != nullptr; }

const json& TDapArguments::Wanted(std::string_view name, const char* kind) const {
  const json* value = Raw(name);
  if (!value) Refuse(name, Missing + std::string(kind) + " is wanted)");
  return *value;
}

int64_t TDapArguments::Integer(std::string_view name, int64_t least, int64_t most) const {
  const json& value = Wanted(name, Range(least, most).c_str());
  bool ok = false;
  int64_t n = 0;
  if (value.is_number_unsigned()) {
    const uint64_t u = value.get<uint64_t>();
    ok = most >= 0 && u <= uint64_t(most);
    n = ok ? int64_t(u) : 0;
  } else if (value.is_number_integer()) {
    n = value.get<int64_t>();
    ok = true;
  } else if (value.is_number_float()) {
    // Clients written in JavaScript have no integers of their own: 3.0 is 3.
    const double d = value.get<double>();
    ok = std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9007199254740992.0;
    n = ok ? int64_t(d) : 0;
  }
  if (!ok || n < least || n > most) Refuse(name, Range(least, most) + Wanted1 + DapShown(value));
  return n;
}

int64_t TDapArguments::Integer(std::string_view name, int64_t least, int64_t most, int64_t fallback) const {
  return Has(name) ? Integer(name, least, most) : fallback;
}

std::string TDapArguments::String(std::string_view name) const {
  const json& value = Wanted(name, "a text");
  if (!value.is_string()) Refuse(name, std::string("a text") + Wanted1 + DapShown(value));
  return value.get<std::string>();
}

std::string TDapArguments::String(std::string_view name, const std::string& fallback) const {
  return Has(name) ? String(name) : fallback;
}

bool TDapArguments::Boolean(std::string_view name, bool fallback) const {
  const json* value = Raw(name);
  if (!value) return fallback;
  if (!value->is_boolean()) Refuse(name, std::string("true or false") + Wanted1 + DapShown(*value));
  return value->get<bool>();
}

TDapArguments TDapArguments::Object(std::string_view name) const {
  const json& value = Wanted(name, "an object");
  if (!value.is_object()) Refuse(name, NotObject + DapShown(value));
  return TDapArguments(value, NameOf(name));
}

std::vector<TDapArguments> TDapArguments::Objects(std::string_view name) const {
  std::vector<TDapArguments> out;
  const json* value = Raw(name);
  if (!value) return out;
  if (!value->is_array()) Refuse(name, std::string("a list of objects") + Wanted1 + DapShown(*value));
  for (size_t i = 0; i < value->size(); ++i) {
    const std::string item = NameOf(name) + "[" + std::to_string(i) + "]";
    if (!(*value)[i].is_object())
      throw TDapError{BadArguments + item + ": " + NotObject + DapShown((*value)[i])};
    out.emplace_back((*value)[i], item);
  }
  return out;
}

std::vector<std::string> TDapArguments::Strings(std::string_view name) const {
  std::vector<std::string> out;
  const json* value = Raw(name);
  if (!value) return out;
  if (value->is_string()) return {value->get<std::string>()};
  if (value->is_array()) {
    for (const json& item : *value) {
      if (!item.is_string()) break;
      out.push_back(item.get<std::string>());
    }
    if (out.size() == value->size()) return out;
  }
  Refuse(name, std::string("a text or a list of texts") + Wanted1 + DapShown(*value));
}

std::vector<std::pair<std::string, std::string>> TDapArguments::StringMap(std::string_view name) const {
  std::vector<std::pair<std::string, std::string>> out;
  const json* value = Raw(name);
  if (!value) return out;
  if (!value->is_object()) Refuse(name, NotObject + DapShown(*value));
  for (const auto& [key, item] : value->items()) {
    if (!item.is_string())
      throw TDapError{BadArguments + NameOf(name) + "." + key + ": a text" + Wanted1 + DapShown(item)};
    out.emplace_back(key, item.get<std::string>());
  }
  return out;
}
