/*
 * Adapts the decoder's callbacks to the std::function ones callers pass, wrapping each simdjson
 * value in a ValueRef and a Value on the stack. A read starts in read_members or read_entries,
 * which own the parser and decoder for the length of the call, and descends through Value's
 * methods. A false from a callback stops the walk and travels up to run_status, which returns the
 * failure the decoder recorded.
 */
#include "api/json_walk.hpp"

#include "api/json_decoder.hpp"
#include "api/json_syntax.hpp"

namespace tarrydex::json {
namespace {

namespace od = simdjson::ondemand;
using detail::Decoder;
using detail::ValueRef;

// Hands the decoder's callbacks on as Values.
auto member_handler(Decoder& d, const MemberFn& on_member) {
  // Both captures are references, so the lambda may only be passed straight into a decoder walk,
  // never stored. The Value dies when the callback returns.
  return [&d, &on_member](std::size_t k, od::value& v) {
    ValueRef ref{v};
    Value value(d, ref);
    return on_member(k, value);
  };
}

auto entry_handler(Decoder& d, const EntryFn& on_entry) {
  return [&d, &on_entry](std::string_view key, od::value& v) {
    ValueRef ref{v};
    Value value(d, ref);
    return on_entry(key, value);
  };
}

}  // namespace

std::optional<Type> Value::type() {
  od::json_type t;
  // A failed read gives nullopt, whereas a JSON null gives Type::Null.
  if (!d_.type(v_.v, t)) return std::nullopt;
  switch (t) {
    case od::json_type::null:
      return Type::Null;
    case od::json_type::boolean:
      return Type::Boolean;
    case od::json_type::number:
      return Type::Number;
    case od::json_type::string:
      return Type::String;
    case od::json_type::array:
      return Type::Array;
    case od::json_type::object:
      return Type::Object;
  }
  return std::nullopt;
}

bool Value::string(std::string& out) { return d_.string(v_.v, out); }

bool Value::uint64(std::uint64_t& out) { return d_.uint64(v_.v, out); }

bool Value::int64(std::int64_t& out) { return d_.int64(v_.v, out); }

bool Value::boolean(bool& out) { return d_.boolean(v_.v, out); }

bool Value::elements(const std::function<bool(Value& element)>& on_element) {
  od::array arr;
  // The && order matters: array_of fills arr before each_element iterates it.
  return d_.array_of(v_.v, arr) && d_.each_element(arr, [&](od::value& v) {
    ValueRef ref{v};
    Value element(d_, ref);
    return on_element(element);
  });
}

bool Value::members(const char* expected, std::span<const std::string_view> names, std::uint32_t required,
                    const MemberFn& on_member) {
  od::object obj;
  return d_.object_of(v_.v, expected, obj) && d_.members(obj, names, required, member_handler(d_, on_member));
}

bool Value::entries(const char* expected, const EntryFn& on_entry) {
  od::object obj;
  return d_.object_of(v_.v, expected, obj) && d_.entries(obj, entry_handler(d_, on_entry));
}

bool Value::skip() { return d_.skip(v_.v); }

Status read_members(std::string_view json, const char* expected, std::span<const std::string_view> names,
                    std::uint32_t required, const MemberFn& on_member) {
  od::parser parser;
  // Giving the size as capacity claims no spare bytes, so the decoder works on a padded copy and
  // callers need not pad.
  Decoder d(json, json.size(), parser);
  return d.run_status([&] {
    return d.root_object(expected, [&](od::object& obj) {
      return d.members(obj, names, required, member_handler(d, on_member));
    });
  });
}

Status read_entries(std::string_view json, const char* expected, const EntryFn& on_entry) {
  od::parser parser;
  Decoder d(json, json.size(), parser);
  return d.run_status([&] {
    return d.root_object(expected,
                         [&](od::object& obj) { return d.entries(obj, entry_handler(d, on_entry)); });
  });
}

std::optional<std::string> syntax_error(std::string_view json) {
  od::parser parser;
  // This parser parses nothing; it only supplies the default depth limit, the same one the reads
  // above get.
  auto found = detail::first_syntax_error(json, parser.max_depth());
  if (!found) return std::nullopt;
  return found->message;
}

}  // namespace tarrydex::json
