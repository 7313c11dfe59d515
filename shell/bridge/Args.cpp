/*
 * Turns a command's JSON arguments into typed values, or into an error that names the command and
 * the key. Each typed getter goes through required, which rejects absent and null keys alike, and
 * then checks the JSON type before converting. The optional getters ask has first and reuse the
 * typed ones for a present value. ArgReader chains these getters and keeps the first error, which
 * later steps leave in place.
 */
#include "bridge/Args.h"

#include <cmath>

namespace quillory::bridge {

std::string describeJson(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string: {
      std::string text = value.get<std::string>();
      if (text.size() > 64) text = text.substr(0, 64) + "…";
      return "string " + Json(text).dump();
    }
    // Arrays and maps are named by kind only, so their contents stay out of the error text.
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Error Args::invalid(const std::string& key, const std::string& detail) const {
  return fail("invalid args `" + key + "` for command `" + command_ + "`: " + detail);
}

// For example, 5 read as a boolean gives "invalid type: integer `5`, expected a boolean" as the
// detail.
Error Args::typeMismatch(const std::string& key, const Json& value,
                         const std::string& expected) const {
  return invalid(key, "invalid type: " + describeJson(value) + ", expected " + expected);
}

// The order matters: at() throws on a value that is not an object and on a key that is absent, so
// both are ruled out before the null test.
bool Args::has(const std::string& key) const {
  return object_.is_object() && object_.contains(key) && !object_.at(key).is_null();
}

// The pointer leads into the JSON object the caller passed in, so it is valid only while that
// object lives unchanged.
Expected<const Json*> Args::required(const std::string& key) const {
  if (!has(key)) return invalid(key, "missing required key " + key);
  return &object_.at(key);
}

Expected<bool> Args::boolean(const std::string& key) const {
  auto value = required(key);
  if (!value) return Error{value.error()};
  if (!(*value)->is_boolean()) return typeMismatch(key, **value, "a boolean");
  return (*value)->get<bool>();
}

Expected<std::string> Args::string(const std::string& key) const {
  auto value = required(key);
  if (!value) return Error{value.error()};
  if (!(*value)->is_string()) return typeMismatch(key, **value, "a string");
  return (*value)->get<std::string>();
}

Expected<std::int64_t> Args::integer(const std::string& key, std::int64_t min,
                                     std::int64_t max) const {
  auto value = required(key);
  if (!value) return Error{value.error()};
  const Json& v = **value;
  const std::string expected =
      "an integer from " + std::to_string(min) + " to " + std::to_string(max);
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(max)) {
      return invalid(key, "invalid value: " + describeJson(v) + ", expected " + expected);
    }
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i < min || i > max) {
      return invalid(key, "invalid value: " + describeJson(v) + ", expected " + expected);
    }
    return i;
  }
  // A float ends up here even when it is whole: 2.0 is a type mismatch, not 2.
  return typeMismatch(key, v, expected);
}

// Integers are accepted too and converted, so 3 reads as 3.0.
Expected<double> Args::number(const std::string& key) const {
  auto value = required(key);
  if (!value) return Error{value.error()};
  if (!(*value)->is_number()) return typeMismatch(key, **value, "a number");
  const double d = (*value)->get<double>();
  if (!std::isfinite(d)) return typeMismatch(key, **value, "a finite number");
  return d;
}

Expected<Json> Args::object(const std::string& key) const {
  auto value = required(key);
  if (!value) return Error{value.error()};
  if (!(*value)->is_object()) return typeMismatch(key, **value, "a map");
  return **value;
}

// Only an absent or null key gives nullopt; a present value of the wrong type is still an error.
Expected<std::optional<bool>> Args::optionalBoolean(const std::string& key) const {
  if (!has(key)) return std::optional<bool>{};
  auto v = boolean(key);
  if (!v) return Error{v.error()};
  return std::optional<bool>{*v};
}

Expected<std::optional<std::string>> Args::optionalString(const std::string& key) const {
  if (!has(key)) return std::optional<std::string>{};
  auto v = string(key);
  if (!v) return Error{v.error()};
  return std::optional<std::string>{*v};
}

Expected<std::optional<double>> Args::optionalNumber(const std::string& key) const {
  if (!has(key)) return std::optional<double>{};
  auto v = number(key);
  if (!v) return Error{v.error()};
  return std::optional<double>{*v};
}

// The getter comes as a callable so that it does not run at all once an error is kept: with
// "theme" missing and "opacity" out of range, only "theme" is reported. A failed read leaves
// `into` untouched.
template <typename T, typename Read>
ArgReader& ArgReader::take(T& into, Read read) {
  if (error_) return *this;
  auto value = read();
  if (!value) {
    error_ = Error{value.error()};
  } else {
    into = std::move(*value);
  }
  return *this;
}

ArgReader& ArgReader::read(const std::string& key, bool& into) {
  return take(into, [&] { return args_.boolean(key); });
}
ArgReader& ArgReader::read(const std::string& key, std::string& into) {
  return take(into, [&] { return args_.string(key); });
}
ArgReader& ArgReader::read(const std::string& key, double& into) {
  return take(into, [&] { return args_.number(key); });
}
ArgReader& ArgReader::read(const std::string& key, std::int64_t& into, std::int64_t min,
                           std::int64_t max) {
  return take(into, [&] { return args_.integer(key, min, max); });
}
ArgReader& ArgReader::read(const std::string& key, Json& into) {
  return take(into, [&] { return args_.object(key); });
}

// An absent key skips the read, so a default set in the field beforehand survives.
ArgReader& ArgReader::optional(const std::string& key, bool& into) {
  return args_.has(key) ? read(key, into) : *this;
}
ArgReader& ArgReader::optional(const std::string& key, std::string& into) {
  return args_.has(key) ? read(key, into) : *this;
}
// Unlike the plain overloads, an absent key here assigns nullopt over whatever `into` held.
ArgReader& ArgReader::optional(const std::string& key, std::optional<std::string>& into) {
  return take(into, [&] { return args_.optionalString(key); });
}
ArgReader& ArgReader::optional(const std::string& key, std::optional<double>& into) {
  return take(into, [&] { return args_.optionalNumber(key); });
}

// The caller evaluates `holds` before this runs, even after an earlier failure, so the condition
// must tolerate fields that were never filled.
ArgReader& ArgReader::check(bool holds, const std::string& key, const std::string& detail) {
  if (!error_ && !holds) error_ = args_.invalid(key, detail);
  return *this;
}

}  // namespace quillory::bridge
