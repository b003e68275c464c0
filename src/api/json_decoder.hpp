// The positioned JSON decoder on simdjson On-Demand, the one JSON reader of
// the program: one pass over one padded buffer, members matched by exact
// name, unknown members walked (so they are still checked) without building
// values. It is the authority on what is accepted and on every error text,
// which reads like a strict typed decoder's and ends with " at line L column
// C". Internal to src/api: the records read through it directly, everything
// else through json_walk.hpp.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tarrydex::json::detail {

namespace od = simdjson::ondemand;

// The decoder of one input. Each reading step returns false after recording
// the first failure; `run` turns that failure into the error value.
class Decoder {
 public:
  // Reads `in` where it lies when `capacity` leaves room for the parser's
  // padding, else a padded copy of it, made in `scratch` when given (a
  // caller reading many small texts keeps one buffer for all of them).
  Decoder(std::string_view in, std::size_t capacity, od::parser& parser, std::string* scratch = nullptr);
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Runs `body(value)` over the whole input: the value read, or the first
  // failure with its position. Only whitespace may follow the value.
  template <class T, class Body>
  Result<T> run(Body&& body) {
    T value{};
    if (start() && body(value) && check_trailing()) return value;
    return failure();
  }

  template <class Body>
  Status run_status(Body&& body) {
    if (start() && body() && check_trailing()) return {};
    return failure();
  }

  // --- the document root ---

  template <class F>
  bool root_object(const char* expected, F&& on_object) {
    od::json_type t;
    if (auto e = doc_.type().get(t)) return sj_fail(e, doc_offset());
    if (t != od::json_type::object) return root_type_fail(t, expected);
    od::object obj;
    if (auto e = doc_.get_object().get(obj)) return sj_fail(e, doc_offset());
    return on_object(obj);
  }

  template <class F>
  bool root_array(F&& on_element) {
    od::json_type t;
    if (auto e = doc_.type().get(t)) return sj_fail(e, doc_offset());
    if (t != od::json_type::array) return root_type_fail(t, "a sequence");
    od::array arr;
    if (auto e = doc_.get_array().get(arr)) return sj_fail(e, doc_offset());
    return each_element(arr, on_element);
  }

  // --- structures ---

  template <class F>
  bool each_element(od::array& arr, F&& on_element) {
    for (auto el : arr) {
      od::value v;
      if (auto e = std::move(el).get(v)) return sj_fail(e, doc_offset());
      if (!on_element(v)) return false;
    }
    return true;
  }

  // Calls on_member(index, value) for each member whose name is in `names`
  // (index into it), skips the rest, refuses duplicates, and reports the
  // first missing required member (`required` is a bit set over `names`,
  // which holds at most 32 names).
  template <class F>
  bool members(od::object& obj, std::span<const std::string_view> names, std::uint32_t required,
               F&& on_member) {
    const std::size_t n = names.size();
    std::uint32_t seen = 0;
    std::size_t next = 0;
    for (auto field_result : obj) {
      od::field field;
      if (auto e = std::move(field_result).get(field)) return sj_fail(e, doc_offset());
      std::string_view key;
      if (!key_of(field, key)) return false;
      od::value v = field.value();
      // Members usually arrive in declaration order: try the next one first.
      std::size_t k = 0;
      if (next < n && names[next] == key)
        k = next;
      else
        while (k < n && names[k] != key) ++k;
      if (k == n) {
        if (!skip(v)) return false;
        continue;
      }
      next = k + 1;
      if (seen & (1u << k)) return duplicate_fail(v, names[k]);
      seen |= 1u << k;
      if (!on_member(k, v)) return false;
    }
    const std::uint32_t missing = required & ~seen;
    if (missing == 0) return true;
    std::size_t k = 0;
    while (!(missing & (1u << k))) ++k;
    return missing_fail(names[k]);
  }

  // Calls on_entry(key, value) for every member in order, repeated keys
  // included; on_entry must read or skip the value.
  template <class F>
  bool entries(od::object& obj, F&& on_entry) {
    for (auto field_result : obj) {
      od::field field;
      if (auto e = std::move(field_result).get(field)) return sj_fail(e, doc_offset());
      std::string_view key;
      if (!key_of(field, key)) return false;
      od::value v = field.value();
      if (!on_entry(key, v)) return false;
    }
    return true;
  }

  bool object_of(od::value& v, const char* expected, od::object& obj);
  bool array_of(od::value& v, od::array& arr);
  bool type(od::value& v, od::json_type& t);
  bool is_null(od::value& v);

  // --- scalars ---

  bool string(od::value& v, std::string& out) {
    out.clear();
    return append_string(v, out);
  }
  // Appends the value of a string to `out`.
  bool append_string(od::value& v, std::string& out);
  bool int64(od::value& v, std::int64_t& out);
  bool uint64(od::value& v, std::uint64_t& out);
  bool boolean(od::value& v, bool& out);

  // A value nobody keeps: walked so that malformed JSON inside it is still
  // an error, to a bounded depth.
  bool skip(od::value& v) { return skip(v, 0); }

 private:
  bool start();
  Error failure() const;
  bool check_trailing();
  bool key_of(od::field& field, std::string_view& key);
  bool skip(od::value& v, std::size_t depth);

  std::size_t doc_offset();
  std::size_t offset(od::value& v);
  std::size_t closing_brace_end();
  std::string found(od::value& v, od::json_type t);

  bool root_type_fail(od::json_type t, const char* expected);
  bool type_fail(od::value& v, od::json_type t, const char* expected);
  bool duplicate_fail(od::value& v, std::string_view name);
  bool missing_fail(std::string_view name);
  bool malformed_up_to(std::size_t end);
  bool sj_fail(simdjson::error_code e, std::size_t off);
  bool fail(std::string message, std::size_t end);

  std::string_view in_;
  simdjson::padded_string padded_;
  const char* buf_ = nullptr;
  std::size_t capacity_ = 0;
  od::parser& parser_;
  od::document doc_;
  std::string message_;  // the first failure
  std::size_t end_ = 0;  // bytes consumed up to and including the stop byte
};

// Lets json::Value refer to a value of the decoder without naming simdjson.
struct ValueRef {
  od::value& v;
};

}  // namespace tarrydex::json::detail
