#include "api/json_decoder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

#include "api/json_syntax.hpp"
#include "core/huge_pages.hpp"

namespace tarrydex::json::detail {
namespace {

using simdjson::error_code;

// How deep a skipped value may nest below where the walk over it starts.
// Records themselves are at most four levels deep, so this only refuses
// bodies no service sends. The parser's iterator, checked in unoptimised
// builds, must stay below its own depth limit, and a skip starts at most a
// few levels down.
constexpr std::size_t kMaxSkipDepth = 1000;
static_assert(kMaxSkipDepth + 16 <= simdjson::DEFAULT_MAX_DEPTH);

// Line and column of the place where reading stopped; a column of 0 means
// the reader stopped before the first byte of that line (end of input).
std::string position_text(std::string_view in, std::size_t end) {
  end = std::min(end, in.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (in[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format(" at line {} column {}", line, end - line_start);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string syntax_message(error_code e) {
  switch (e) {
    case simdjson::UTF8_ERROR:
      return "invalid unicode code point";
    case simdjson::STRING_ERROR:
      return "invalid escape";
    case simdjson::NUMBER_ERROR:
      return "invalid number";
    case simdjson::NUMBER_OUT_OF_RANGE:
      return "number out of range";
    case simdjson::T_ATOM_ERROR:
    case simdjson::F_ATOM_ERROR:
    case simdjson::N_ATOM_ERROR:
    case simdjson::TAPE_ERROR:
      return "expected value";
    case simdjson::DEPTH_ERROR:
      return "recursion limit exceeded";
    case simdjson::UNESCAPED_CHARS:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    default:
      return simdjson::error_message(e);
  }
}

bool is_integer_literal(std::string_view t) {
  if (!t.empty() && t.front() == '-') t.remove_prefix(1);
  if (t.empty()) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}

// JSON forbids leading zeros: "0" and "-0" are fine, "01" is not.
bool has_leading_zero(std::string_view t) {
  if (!t.empty() && t.front() == '-') t.remove_prefix(1);
  return t.size() > 1 && t.front() == '0';
}

// A string token that needs at most the one-letter escapes: where its
// closing quote is (none when the token is anything else) and whether it
// holds escapes at all.
struct SimpleString {
  const char* end = nullptr;
  bool escapes = false;
};

SimpleString scan_simple_string(std::string_view token) {
  if (token.empty() || token.front() != '"') return {};
  const char* p = token.data() + 1;
  const char* const end = token.data() + token.size();
  bool escapes = false;
  while (p < end && *p != '"') {
    if (static_cast<unsigned char>(*p) < 0x20) return {};
    if (*p == '\\') {
      if (p + 1 >= end || !is_short_escape(p[1])) return {};
      escapes = true;
      p += 2;
      continue;
    }
    ++p;
  }
  if (p >= end) return {};
  return {p, escapes};
}

// Appends the string's value to `out`.
void copy_simple_string(const char* p, const SimpleString& s, std::string& out) {
  if (!s.escapes) {
    out.append(p, s.end);
    return;
  }
  out.reserve(out.size() + static_cast<std::size_t>(s.end - p));
  for (; p < s.end; ++p) {
    if (*p != '\\') {
      out.push_back(*p);
      continue;
    }
    switch (*++p) {
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      default:
        out.push_back(*p);  // the quote, backslash or solidus
    }
  }
}

const char* root_found(od::json_type t) {
  switch (t) {
    case od::json_type::null:
      return "null";
    case od::json_type::boolean:
      return "boolean";
    case od::json_type::number:
      return "number";
    case od::json_type::string:
      return "string";
    case od::json_type::array:
      return "sequence";
    case od::json_type::object:
      return "map";
  }
  return "value";
}

// Stage 1 writes one index per structural character into an array the
// parser allocates at four bytes per input byte, fresh for every large
// answer: at 100,000 ideas most of a list's page faults were there. The
// parser keeps that array to itself, so it is reached the one way the
// language allows: a member pointer named in an explicit instantiation.
using ParserImpl = std::unique_ptr<simdjson::internal::dom_parser_implementation>;
ParserImpl& implementation_of(od::parser& parser);
template <ParserImpl od::parser::*Member>
struct ImplementationAccess {
  friend ParserImpl& implementation_of(od::parser& parser) { return parser.*Member; }
};
template struct ImplementationAccess<&od::parser::implementation>;

// Allocates for `size` bytes up front, as iterate() would, so that the
// index array can be advised before stage 1 fills it.
simdjson::error_code allocate_advised(od::parser& parser, std::size_t size) {
  if (size < 2 * kHugePage || parser.capacity() >= size) return simdjson::SUCCESS;
  if (auto e = parser.allocate(size, parser.max_depth())) return e;
  if (ParserImpl& impl = implementation_of(parser))
    advise_huge_pages(impl->structural_indexes.get(), size * sizeof(std::uint32_t));
  return simdjson::SUCCESS;
}

}  // namespace

Decoder::Decoder(std::string_view in, std::size_t capacity, od::parser& parser, std::string* scratch)
    : in_(in), parser_(parser) {
  if (capacity >= in.size() + simdjson::SIMDJSON_PADDING) {
    buf_ = in.data();
    capacity_ = capacity;
  } else if (scratch != nullptr) {
    scratch->reserve(in.size() + simdjson::SIMDJSON_PADDING);
    scratch->assign(in.data(), in.size());
    buf_ = scratch->data();
    capacity_ = scratch->capacity();
  } else {
    padded_ = simdjson::padded_string(in);
    buf_ = padded_.data();
    capacity_ = in.size() + simdjson::SIMDJSON_PADDING;
  }
}

bool Decoder::start() {
  if (auto e = allocate_advised(parser_, in_.size())) return sj_fail(e, 0);
  if (auto e = parser_.iterate(buf_, in_.size(), capacity_).get(doc_)) return sj_fail(e, 0);
  return true;
}

Error Decoder::failure() const { return Error(message_ + position_text(in_, end_)); }

bool Decoder::check_trailing() {
  const char* p = nullptr;
  if (doc_.current_location().get(p)) return true;  // out of bounds: nothing follows
  const std::size_t off = static_cast<std::size_t>(p - buf_);
  if (off >= in_.size()) return true;
  return fail("trailing characters", off + 1);
}

bool Decoder::key_of(od::field& field, std::string_view& key) {
  // Most names hold no escapes and are used where they lie; unescaping
  // copies each one into the parser's buffer. Stage 1 has checked that the
  // name's closing quote is there.
  const char* const start = field.key().raw();
  const char* p = start;
  while (*p != '"' && *p != '\\') ++p;
  if (*p == '"') {
    key = std::string_view(start, static_cast<std::size_t>(p - start));
    return true;
  }
  if (auto e = field.unescaped_key().get(key)) return sj_fail(e, doc_offset());
  return true;
}

bool Decoder::object_of(od::value& v, const char* expected, od::object& obj) {
  od::json_type t;
  if (!type(v, t)) return false;
  if (t != od::json_type::object) return type_fail(v, t, expected);
  if (auto e = v.get_object().get(obj)) return sj_fail(e, offset(v));
  return true;
}

bool Decoder::array_of(od::value& v, od::array& arr) {
  od::json_type t;
  if (!type(v, t)) return false;
  if (t != od::json_type::array) return type_fail(v, t, "a sequence");
  if (auto e = v.get_array().get(arr)) return sj_fail(e, offset(v));
  return true;
}

bool Decoder::type(od::value& v, od::json_type& t) {
  if (auto e = v.type().get(t)) return sj_fail(e, offset(v));
  return true;
}

bool Decoder::is_null(od::value& v) {
  bool null = false;
  if (v.is_null().get(null)) return false;
  return null;
}

bool Decoder::append_string(od::value& v, std::string& out) {
  od::json_type t;
  if (!type(v, t)) return false;
  if (t != od::json_type::string) return type_fail(v, t, "a string");
  // Strings without \u escapes are copied from the input here. The parser's
  // own unescaping would first write every string into its buffer, which for
  // a large answer costs as much memory as the strings themselves, and does
  // so a byte at a time.
  const std::string_view raw = v.raw_json_token();
  // The token runs to the next structural character, so a string's closing
  // quote is its last byte but whitespace. Stage 1 has already refused
  // control characters and invalid UTF-8 inside strings: a string without a
  // backslash is exactly its bytes between the quotes.
  if (const std::string_view token = trim(raw); token.size() >= 2 && token.back() == '"') {
    const std::string_view bytes = token.substr(1, token.size() - 2);
    if (std::memchr(bytes.data(), '\\', bytes.size()) == nullptr) {
      od::raw_json_string consumed;  // moves the iterator past the string
      if (auto e = v.get_raw_json_string().get(consumed)) return sj_fail(e, offset(v));
      out.append(bytes);
      return true;
    }
  }
  if (const SimpleString simple = scan_simple_string(raw); simple.end != nullptr) {
    od::raw_json_string consumed;  // moves the iterator past the string
    if (auto e = v.get_raw_json_string().get(consumed)) return sj_fail(e, offset(v));
    copy_simple_string(raw.data() + 1, simple, out);
    return true;
  }
  std::string_view s;
  if (auto e = v.get_string().get(s)) return sj_fail(e, offset(v));
  out.append(s.data(), s.size());
  return true;
}

bool Decoder::int64(od::value& v, std::int64_t& out) {
  od::json_type t;
  if (!type(v, t)) return false;
  if (t != od::json_type::number) return type_fail(v, t, "i64");
  const std::string_view raw = trim(v.raw_json_token());
  const std::size_t at = offset(v);
  if (!is_integer_literal(raw)) {
    // Check the syntax first so "1.2.3" is a syntax error, not a type error.
    double d;
    if (auto e = v.get_double().get(d)) return sj_fail(e, at);
    return fail(fmt::format("invalid type: floating point `{}`, expected i64", raw), at + 1);
  }
  if (has_leading_zero(raw)) return sj_fail(simdjson::NUMBER_ERROR, at);
  auto [p, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), out);
  if (ec != std::errc() || p != raw.data() + raw.size())
    return fail(fmt::format("invalid value: integer `{}`, expected i64", raw), at + 1);
  // Mark the scalar consumed for the iterator.
  std::int64_t check;
  if (auto e = v.get_int64().get(check)) return sj_fail(e, at);
  return true;
}

bool Decoder::uint64(od::value& v, std::uint64_t& out) {
  od::json_type t;
  if (!type(v, t)) return false;
  if (t != od::json_type::number) return type_fail(v, t, "u64");
  const std::string_view raw = trim(v.raw_json_token());
  const std::size_t at = offset(v);
  if (!is_integer_literal(raw)) {
    double d;  // a syntax error before a type error, as for i64
    if (auto e = v.get_double().get(d)) return sj_fail(e, at);
    return fail(fmt::format("invalid type: floating point `{}`, expected u64", raw), at + 1);
  }
  if (has_leading_zero(raw)) return sj_fail(simdjson::NUMBER_ERROR, at);
  // A minus sign, even on zero, is out of range: from_chars refuses it.
  auto [p, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), out);
  if (ec != std::errc() || p != raw.data() + raw.size())
    return fail(fmt::format("invalid value: integer `{}`, expected u64", raw), at + 1);
  std::uint64_t check;
  if (auto e = v.get_uint64().get(check)) return sj_fail(e, at);
  return true;
}

bool Decoder::boolean(od::value& v, bool& out) {
  od::json_type t;
  if (!type(v, t)) return false;
  if (t != od::json_type::boolean) return type_fail(v, t, "a boolean");
  if (auto e = v.get_bool().get(out)) return sj_fail(e, offset(v));
  return true;
}

// The walk recurses, so its depth is bounded: a few kilobytes of brackets
// must be a decoding error, not a stack overflow.
bool Decoder::skip(od::value& v, std::size_t depth) {
  od::json_type t;
  if (!type(v, t)) return false;
  if (depth >= kMaxSkipDepth && (t == od::json_type::array || t == od::json_type::object)) {
    return fail("recursion limit exceeded", offset(v) + 1);
  }
  switch (t) {
    case od::json_type::array: {
      od::array arr;
      if (auto e = v.get_array().get(arr)) return sj_fail(e, offset(v));
      return each_element(arr, [&](od::value& el) { return skip(el, depth + 1); });
    }
    case od::json_type::object: {
      od::object obj;
      if (auto e = v.get_object().get(obj)) return sj_fail(e, offset(v));
      return entries(obj, [&](std::string_view, od::value& inner) { return skip(inner, depth + 1); });
    }
    case od::json_type::number: {
      od::number n;
      if (auto e = v.get_number().get(n)) {
        // A big integer is still a well-formed number to skip.
        const std::string_view raw = trim(v.raw_json_token());
        if (!is_integer_literal(raw) || has_leading_zero(raw)) return sj_fail(e, offset(v));
      }
      return true;
    }
    case od::json_type::string: {
      std::string_view s;
      if (auto e = v.get_string().get(s)) return sj_fail(e, offset(v));
      return true;
    }
    case od::json_type::boolean: {
      bool b;
      if (auto e = v.get_bool().get(b)) return sj_fail(e, offset(v));
      return true;
    }
    case od::json_type::null:
      if (!is_null(v)) return sj_fail(simdjson::N_ATOM_ERROR, offset(v));
      return true;
  }
  return sj_fail(simdjson::TAPE_ERROR, offset(v));
}

std::size_t Decoder::doc_offset() {
  const char* p = nullptr;
  if (doc_.current_location().get(p)) return in_.size();
  return std::min(static_cast<std::size_t>(p - buf_), in_.size());
}

std::size_t Decoder::offset(od::value& v) {
  const char* p = nullptr;
  if (v.current_location().get(p)) return in_.size();
  return std::min(static_cast<std::size_t>(p - buf_), in_.size());
}

// The object just read ended with "}" before the next token.
std::size_t Decoder::closing_brace_end() {
  std::size_t off = doc_offset();
  while (off > 0 && is_space(in_[off - 1])) --off;
  return off;
}

std::string Decoder::found(od::value& v, od::json_type t) {
  const std::string_view raw = trim(v.raw_json_token());
  switch (t) {
    case od::json_type::null:
      return "null";
    case od::json_type::boolean:
      return fmt::format("boolean `{}`", raw);
    case od::json_type::number:
      return is_integer_literal(raw) ? fmt::format("integer `{}`", raw)
                                     : fmt::format("floating point `{}`", raw);
    case od::json_type::string:
      return fmt::format("string {}", raw);
    case od::json_type::array:
      return "sequence";
    case od::json_type::object:
      return "map";
  }
  return "value";
}

// A value of the wrong type is only reported as such once it is known to be
// well-formed: `not json` is a syntax error, not a null.
bool Decoder::root_type_fail(od::json_type t, const char* expected) {
  if (malformed_up_to(in_.size())) return false;
  return fail(fmt::format("invalid type: {}, expected {}", root_found(t), expected), doc_offset() + 1);
}

bool Decoder::type_fail(od::value& v, od::json_type t, const char* expected) {
  const std::size_t off = offset(v);
  if (malformed_up_to(off + trim(v.raw_json_token()).size() + 1)) return false;
  return fail(fmt::format("invalid type: {}, expected {}", found(v, t), expected), off + 1);
}

// Everything before the value at hand has been read without a fault, so a
// syntax error that ends by `end` lies in that value or just after it.
bool Decoder::malformed_up_to(std::size_t end) {
  auto syntax = first_syntax_error(in_, parser_.max_depth());
  if (!syntax || syntax->end > end) return false;
  fail(std::move(syntax->message), syntax->end);
  return true;
}

bool Decoder::duplicate_fail(od::value& v, std::string_view name) {
  od::json_type t;  // moves the position onto the value
  (void)v.type().get(t);
  return fail(fmt::format("duplicate field `{}`", name), offset(v) + 1);
}

bool Decoder::missing_fail(std::string_view name) {
  return fail(fmt::format("missing field `{}`", name), closing_brace_end());
}

// The parser says that something is wrong, but not always where (a fault
// its first pass finds is reported at the start): a sequential reading
// names the first fault where a reader stops. Only what it finds no fault
// in (too deep for the parser, a number out of its range) keeps the
// parser's word and position.
bool Decoder::sj_fail(error_code e, std::size_t off) {
  if (auto syntax = first_syntax_error(in_, parser_.max_depth())) return fail(syntax->message, syntax->end);
  return fail(syntax_message(e), std::min(off + 1, in_.size()));
}

bool Decoder::fail(std::string message, std::size_t end) {
  if (message_.empty()) {
    message_ = std::move(message);
    end_ = end;
  }
  return false;
}

}  // namespace tarrydex::json::detail
