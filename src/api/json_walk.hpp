// The positioned JSON reader for records read outside this folder (the
// release records) and for bodies read loosely (a refused login's reason):
// the same decoder, rules and error texts as the wire records, walked
// member by member through callbacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tarrydex::json {

namespace detail {
class Decoder;
struct ValueRef;
}  // namespace detail

enum class Type { Null, Boolean, Number, String, Array, Object };

class Value;
// A member of `names`, by its index there.
using MemberFn = std::function<bool(std::size_t index, Value& value)>;
// Any member, by its unescaped name; the callback must read or skip the value.
using EntryFn = std::function<bool(std::string_view key, Value& value)>;

// One value inside a read, valid only during the callback that hands it
// over. Every reader returns false once the read has failed; the failure,
// with its position, is what the read as a whole returns.
class Value {
 public:
  Value(detail::Decoder& decoder, detail::ValueRef& value) : d_(decoder), v_(value) {}

  std::optional<Type> type();
  bool string(std::string& out);
  bool uint64(std::uint64_t& out);
  bool int64(std::int64_t& out);
  bool boolean(bool& out);
  // An array: each element in turn; the callback must read or skip it.
  bool elements(const std::function<bool(Value& element)>& on_element);
  // An object read as a record: only the members in `names` are handed
  // over, the rest skipped; a repeated one is "duplicate field `{}`", and
  // the first of `required` (a bit set over `names`) that is absent is
  // "missing field `{}`". A value that is not an object is "invalid type:
  // {found}, expected {expected}".
  bool members(const char* expected, std::span<const std::string_view> names, std::uint32_t required,
               const MemberFn& on_member);
  // An object read as a map: every member, repeated names included.
  bool entries(const char* expected, const EntryFn& on_entry);
  // Walks the value, checking it, and keeps nothing.
  bool skip();

 private:
  detail::Decoder& d_;
  detail::ValueRef& v_;
};

// Reads `json`, which must be one object and nothing but whitespace after
// it, as Value::members or Value::entries would. Errors end with " at line
// L column C".
Status read_members(std::string_view json, const char* expected, std::span<const std::string_view> names,
                    std::uint32_t required, const MemberFn& on_member);
Status read_entries(std::string_view json, const char* expected, const EntryFn& on_entry);

// Why `json` is not one well-formed JSON value (followed only by white
// space), as the decoder would report it; none when it is one.
std::optional<std::string> syntax_error(std::string_view json);

}  // namespace tarrydex::json
