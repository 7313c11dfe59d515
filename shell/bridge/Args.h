#pragma once
// Typed reads of a command's named arguments, failing with the bridge's argument error:
// "invalid args `{arg}` for command `{command}`: {detail}".
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/Expected.h"

namespace quillory::bridge {

using Json = nlohmann::json;

class Args {
 public:
  Args(std::string command, const Json& object) : command_(std::move(command)), object_(object) {}

  [[nodiscard]] Expected<bool> boolean(const std::string& key) const;
  [[nodiscard]] Expected<std::string> string(const std::string& key) const;
  /// A whole number within [min, max]; 2.5 or 300 for 0..255 are refused.
  [[nodiscard]] Expected<std::int64_t> integer(const std::string& key, std::int64_t min,
                                               std::int64_t max) const;
  [[nodiscard]] Expected<double> number(const std::string& key) const;
  [[nodiscard]] Expected<Json> object(const std::string& key) const;

  /// Optional variants: absent or null gives std::nullopt, a present value must have the type.
  [[nodiscard]] Expected<std::optional<bool>> optionalBoolean(const std::string& key) const;
  [[nodiscard]] Expected<std::optional<std::string>> optionalString(const std::string& key) const;
  [[nodiscard]] Expected<std::optional<double>> optionalNumber(const std::string& key) const;

  [[nodiscard]] bool has(const std::string& key) const;
  [[nodiscard]] const Json& raw() const { return object_; }
  [[nodiscard]] const std::string& command() const { return command_; }

  /// The argument error text for `key`.
  [[nodiscard]] Error invalid(const std::string& key, const std::string& detail) const;

 private:
  [[nodiscard]] Expected<const Json*> required(const std::string& key) const;
  [[nodiscard]] Error typeMismatch(const std::string& key, const Json& value,
                                   const std::string& expected) const;

  std::string command_;
  const Json& object_;
};

/// The arguments of an operation that takes none.
struct NoArgs {
  static Expected<NoArgs> read(const Args&) { return NoArgs{}; }
};

/// Reads a command's arguments into a struct, one line per field. The first failure is kept and
/// later reads are skipped, so the error names the first bad argument in reading order:
///
///   ArgReader in(args);
///   in.read("theme", out.theme).read("opacity", out.opacity, 0, 255);
///   return in.result(out);
class ArgReader {
 public:
  explicit ArgReader(const Args& args) : args_(args) {}

  ArgReader& read(const std::string& key, bool& into);
  ArgReader& read(const std::string& key, std::string& into);
  ArgReader& read(const std::string& key, double& into);
  ArgReader& read(const std::string& key, std::int64_t& into, std::int64_t min, std::int64_t max);
  /// A map.
  ArgReader& read(const std::string& key, Json& into);

  /// Absent or null leaves `into` as it was; a present value must have the type.
  ArgReader& optional(const std::string& key, bool& into);
  ArgReader& optional(const std::string& key, std::string& into);
  ArgReader& optional(const std::string& key, std::optional<std::string>& into);
  ArgReader& optional(const std::string& key, std::optional<double>& into);

  /// Fails with the argument error for `key` unless `holds`, when nothing failed before.
  ArgReader& check(bool holds, const std::string& key, const std::string& detail);

  [[nodiscard]] bool ok() const { return !error_; }
  template <typename T>
  [[nodiscard]] Expected<T> result(T value) const {
    if (error_) return *error_;
    return value;
  }

 private:
  template <typename T, typename Read>
  ArgReader& take(T& into, Read read);

  const Args& args_;
  std::optional<Error> error_;
};

/// How a JSON value is described in a type mismatch: "string \"x\"", "integer `300`", ...
std::string describeJson(const Json& value);

}  // namespace quillory::bridge
