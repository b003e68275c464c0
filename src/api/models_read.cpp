// The positioned decoder of the wire records, on simdjson On-Demand: one pass
// over one padded copy of the input, members matched by exact name, unknown
// members walked (so they are still checked) without building values. It is
// the authority on what is accepted and on every error text, which reads
// like a strict typed decoder's and ends with " at line L column C".
#include <fmt/format.h>
#include <simdjson.h>

#include <charconv>
#include <cstring>

#include "api/models.hpp"
#include "api/models_detail.hpp"

namespace tarrydex {
namespace {

namespace od = simdjson::ondemand;
using detail::kEnvelopeNames;
using detail::kIdeaNames;
using detail::kIdeaRequired;
using detail::kLoginNames;
using detail::kUserNames;
using simdjson::error_code;

// How deep an unknown member may nest. Records themselves are at most three
// levels deep, so this only refuses bodies no service sends.
constexpr std::size_t kMaxSkipDepth = 1024;

struct Failure {
  std::string message;
  std::size_t end = 0;  // bytes consumed up to and including the stop byte
};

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
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// What the input looks like from a small scan of the whole text, run only on
// the error path: whether it ends inside a string or container, and where
// anything follows the first complete top-level container.
struct Shape {
  std::optional<std::string> eof;
  std::optional<std::size_t> trailing;  // offset of the first byte after the value
};

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

Shape scan(std::string_view in) {
  std::vector<char> stack;
  bool in_string = false;
  bool escaped = false;
  bool any_value = false;
  std::optional<std::size_t> first_end;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (first_end) {
      if (!is_space(c)) return Shape{std::nullopt, i};
      continue;
    }
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        any_value = true;
        break;
      case '{':
      case '[':
        stack.push_back(c);
        any_value = true;
        break;
      case '}':
      case ']':
        if (stack.empty()) return {};
        stack.pop_back();
        if (stack.empty()) first_end = i + 1;
        break;
      default:
        if (!is_space(c)) any_value = true;
    }
  }
  Shape shape;
  if (in_string)
    shape.eof = "EOF while parsing a string";
  else if (!stack.empty())
    shape.eof = stack.back() == '{' ? "EOF while parsing an object" : "EOF while parsing a list";
  else if (!any_value)
    shape.eof = "EOF while parsing a value";
  return shape;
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
      if (p + 1 >= end) return {};
      switch (p[1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          break;
        default:
          return {};
      }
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

// The decoder of one input. Each reading step returns false after recording
// the first failure; nothing is kept from a failed read.
class Decoder {
 public:
  // Reads `in` where it lies when `capacity` leaves room for the parser's
  // padding, else a padded copy of it.
  Decoder(std::string_view in, std::size_t capacity, od::parser& parser) : in_(in), parser_(parser) {
    if (capacity >= in.size() + simdjson::SIMDJSON_PADDING) {
      buf_ = in.data();
      capacity_ = capacity;
    } else {
      padded_ = simdjson::padded_string(in);
      buf_ = padded_.data();
      capacity_ = in.size() + simdjson::SIMDJSON_PADDING;
    }
  }

  template <class T, class Body>
  Result<T> run(Body&& body) {
    T value{};
    if (auto e = parser_.iterate(buf_, in_.size(), capacity_).get(doc_)) {
      sj_fail(e, 0);
    } else if (body(value) && check_trailing()) {
      return value;
    }
    return Error(failure_.message + position_text(in_, failure_.end));
  }

  // --- the document root ---

  template <class F>
  bool root_object(const char* expected, F&& on_object) {
    od::json_type t;
    if (auto e = doc_.type().get(t)) return sj_fail(e, doc_offset());
    if (t != od::json_type::object)
      return fail(fmt::format("invalid type: {}, expected {}", root_found(t), expected), doc_offset() + 1);
    od::object obj;
    if (auto e = doc_.get_object().get(obj)) return sj_fail(e, doc_offset());
    return on_object(obj);
  }

  template <class F>
  bool root_array(F&& on_element) {
    od::json_type t;
    if (auto e = doc_.type().get(t)) return sj_fail(e, doc_offset());
    if (t != od::json_type::array)
      return fail(fmt::format("invalid type: {}, expected a sequence", root_found(t)), doc_offset() + 1);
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
  // first missing required member (`required` is a bit set over `names`).
  template <std::size_t N, class F>
  bool members(od::object& obj, const std::array<std::string_view, N>& names, std::uint32_t required,
               F&& on_member) {
    std::uint32_t seen = 0;
    std::size_t next = 0;
    for (auto field_result : obj) {
      od::field field;
      if (auto e = std::move(field_result).get(field)) return sj_fail(e, doc_offset());
      std::string_view key;
      if (auto e = field.unescaped_key().get(key)) return sj_fail(e, doc_offset());
      od::value v = field.value();
      // Members usually arrive in declaration order: try the next one first.
      std::size_t k = 0;
      if (next < N && names[next] == key)
        k = next;
      else
        while (k < N && names[k] != key) ++k;
      if (k < N) next = k + 1;
      if (k == N) {
        if (!skip(v, 0)) return false;
        continue;
      }
      if (seen & (1u << k)) {
        od::json_type t;  // moves the position onto the value
        (void)v.type().get(t);
        return fail(fmt::format("duplicate field `{}`", names[k]), offset(v) + 1);
      }
      seen |= 1u << k;
      if (!on_member(k, v)) return false;
    }
    const std::uint32_t missing = required & ~seen;
    if (missing == 0) return true;
    std::size_t k = 0;
    while (!(missing & (1u << k))) ++k;
    return fail(fmt::format("missing field `{}`", names[k]), closing_brace_end());
  }

  bool object_of(od::value& v, const char* expected, od::object& obj) {
    od::json_type t;
    if (auto e = v.type().get(t)) return sj_fail(e, offset(v));
    if (t != od::json_type::object) return type_fail(v, t, expected);
    if (auto e = v.get_object().get(obj)) return sj_fail(e, offset(v));
    return true;
  }

  bool array_of(od::value& v, od::array& arr) {
    od::json_type t;
    if (auto e = v.type().get(t)) return sj_fail(e, offset(v));
    if (t != od::json_type::array) return type_fail(v, t, "a sequence");
    if (auto e = v.get_array().get(arr)) return sj_fail(e, offset(v));
    return true;
  }

  // --- scalars ---

  bool string(od::value& v, std::string& out) {
    out.clear();
    return append_string(v, out);
  }

  // An idea's text member, or one item of its list member, straight into
  // the idea's buffer.
  bool idea_text(od::value& v, IdeaBuilder& b, Idea::Member m) {
    if (!append_string(v, b.begin_text())) return false;
    b.end_text(m);
    return true;
  }

  bool opt_idea_text(od::value& v, IdeaBuilder& b, Idea::Member m) {
    return is_null(v) || idea_text(v, b, m);  // null leaves it absent
  }

  bool opt_idea_list(od::value& v, IdeaBuilder& b, Idea::Member m) {
    if (is_null(v)) return true;
    od::array arr;
    if (!array_of(v, arr)) return false;
    b.begin_list();
    const bool read = each_element(arr, [&](od::value& el) {
      if (!append_string(el, b.begin_item())) return false;
      b.end_item();
      return true;
    });
    if (read) b.end_list(m);
    return read;
  }

  // Appends the value of a string to `out`.
  bool append_string(od::value& v, std::string& out) {
    od::json_type t;
    if (auto e = v.type().get(t)) return sj_fail(e, offset(v));
    if (t != od::json_type::string) return type_fail(v, t, "a string");
    // Strings without \u escapes or control characters are copied from the
    // input here. The parser's own unescaping would first write every
    // string into its buffer, which for a large answer costs as much memory
    // as the strings themselves.
    const std::string_view raw = v.raw_json_token();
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

  bool int64(od::value& v, std::int64_t& out) {
    od::json_type t;
    if (auto e = v.type().get(t)) return sj_fail(e, offset(v));
    if (t != od::json_type::number) return type_fail(v, t, "i64");
    const std::string_view raw = trim(v.raw_json_token());
    const std::size_t at = offset(v);
    if (!is_integer_literal(raw)) {
      // Check the syntax first so "1.2.3" is a syntax error, not a type error.
      double d;
      if (auto e = v.get_double().get(d)) return sj_fail(e, at);
      return fail(fmt::format("invalid type: floating point `{}`, expected i64", raw), at + 1);
    }
    if (has_leading_zero(raw)) return fail("invalid number", at + 1);
    auto [p, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), out);
    if (ec != std::errc() || p != raw.data() + raw.size())
      return fail(fmt::format("invalid value: integer `{}`, expected i64", raw), at + 1);
    // Mark the scalar consumed for the iterator.
    std::int64_t check;
    if (auto e = v.get_int64().get(check)) return sj_fail(e, at);
    return true;
  }

  bool boolean(od::value& v, bool& out) {
    od::json_type t;
    if (auto e = v.type().get(t)) return sj_fail(e, offset(v));
    if (t != od::json_type::boolean) return type_fail(v, t, "a boolean");
    if (auto e = v.get_bool().get(out)) return sj_fail(e, offset(v));
    return true;
  }

  // An unknown member's value: walked so that malformed JSON inside it is
  // still an error, but nothing is kept. The walk recurses, so its depth is
  // bounded: a few kilobytes of brackets must be a decoding error, not a
  // stack overflow.
  bool skip(od::value& v, std::size_t depth) {
    od::json_type t;
    if (auto e = v.type().get(t)) return sj_fail(e, offset(v));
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
        for (auto field_result : obj) {
          od::field field;
          if (auto e = std::move(field_result).get(field)) return sj_fail(e, doc_offset());
          std::string_view key;
          if (auto e = field.unescaped_key().get(key)) return sj_fail(e, doc_offset());
          od::value inner = field.value();
          if (!skip(inner, depth + 1)) return false;
        }
        return true;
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

 private:
  bool is_null(od::value& v) {
    bool null = false;
    if (v.is_null().get(null)) return false;
    return null;
  }

  bool check_trailing() {
    const char* p = nullptr;
    if (doc_.current_location().get(p)) return true;  // out of bounds: nothing follows
    const std::size_t off = static_cast<std::size_t>(p - buf_);
    if (off >= in_.size()) return true;
    return fail("trailing characters", off + 1);
  }

  std::size_t doc_offset() {
    const char* p = nullptr;
    if (doc_.current_location().get(p)) return in_.size();
    return std::min(static_cast<std::size_t>(p - buf_), in_.size());
  }

  std::size_t offset(od::value& v) {
    const char* p = nullptr;
    if (v.current_location().get(p)) return in_.size();
    return std::min(static_cast<std::size_t>(p - buf_), in_.size());
  }

  // The object just read ended with "}" before the next token.
  std::size_t closing_brace_end() {
    std::size_t off = doc_offset();
    while (off > 0) {
      const char c = in_[off - 1];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
      --off;
    }
    return off;
  }

  std::string found(od::value& v, od::json_type t) {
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

  static const char* root_found(od::json_type t) {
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

  bool type_fail(od::value& v, od::json_type t, const char* expected) {
    const std::size_t off = offset(v);
    return fail(fmt::format("invalid type: {}, expected {}", found(v, t), expected), off + 1);
  }

  bool sj_fail(error_code e, std::size_t off) {
    const Shape shape = scan(in_);
    if (shape.trailing) return fail("trailing characters", *shape.trailing + 1);
    if (shape.eof) return fail(*shape.eof, in_.size());
    return fail(syntax_message(e), std::min(off + 1, in_.size()));
  }

  bool fail(std::string message, std::size_t end) {
    if (failure_.message.empty()) failure_ = Failure{std::move(message), end};
    return false;
  }

  std::string_view in_;
  simdjson::padded_string padded_;
  const char* buf_ = nullptr;
  std::size_t capacity_ = 0;
  od::parser& parser_;
  od::document doc_;
  Failure failure_;
};

// --- the records ---

bool read_idea_members(Decoder& d, od::object& obj, IdeaBuilder& b) {
  b.start();
  return d.members(obj, kIdeaNames, kIdeaRequired, [&](std::size_t k, od::value& v) {
    return detail::read_idea_member(d, v, b, static_cast<Idea::Member>(k));
  });
}

bool read_idea(Decoder& d, od::value& v, IdeaBuilder& b) {
  od::object obj;
  return d.object_of(v, "struct Idea", obj) && read_idea_members(d, obj, b);
}

bool read_idea_list(Decoder& d, od::value& v, std::vector<Idea>& out) {
  od::array arr;
  IdeaBuilder b;
  return d.array_of(v, arr) && d.each_element(arr, [&](od::value& el) {
    if (!read_idea(d, el, b)) return false;
    out.push_back(b.finish());
    return true;
  });
}

bool read_user(Decoder& d, od::value& v, User& u) {
  od::object obj;
  if (!d.object_of(v, "struct User", obj)) return false;
  return d.members(obj, kUserNames, 0x1f, [&](std::size_t k, od::value& m) {
    switch (k) {
      case 0:
        return d.int64(m, u.id);
      case 1:
        return d.string(m, u.name);
      case 2:
        return d.string(m, u.email);
      case 3:
        return d.boolean(m, u.email_verified);
      default:
        return d.string(m, u.created_at);
    }
  });
}

}  // namespace

Result<Idea> detail::positioned_parse_idea(std::string_view json, od::parser& parser) {
  Decoder d(json, json.size(), parser);
  IdeaBuilder b;
  return d.run<Idea>([&](Idea& idea) {
    return d.root_object("struct Idea", [&](od::object& obj) {
      if (!read_idea_members(d, obj, b)) return false;
      idea = b.finish();
      return true;
    });
  });
}

Result<std::vector<Idea>> detail::positioned_parse_ideas(std::string_view json, od::parser& parser) {
  Decoder d(json, json.size(), parser);
  IdeaBuilder b;
  return d.run<std::vector<Idea>>([&](std::vector<Idea>& ideas) {
    return d.root_array([&](od::value& el) {
      if (!read_idea(d, el, b)) return false;
      ideas.push_back(b.finish());
      return true;
    });
  });
}

Result<std::vector<Idea>> detail::positioned_parse_ideas_response(std::string_view json, od::parser& parser) {
  Decoder d(json, json.size(), parser);
  return d.run<std::vector<Idea>>([&](std::vector<Idea>& ideas) {
    return d.root_object("struct ApiResponse", [&](od::object& obj) {
      return d.members(obj, kEnvelopeNames, 1,
                       [&](std::size_t, od::value& v) { return read_idea_list(d, v, ideas); });
    });
  });
}

Status detail::positioned_each_idea_in_response(std::string_view json, std::size_t capacity,
                                                od::parser& parser, const std::function<void(Idea&&)>& each) {
  Decoder d(json, capacity, parser);
  struct Nothing {};
  auto read = d.run<Nothing>([&](Nothing&) {
    return d.root_object("struct ApiResponse", [&](od::object& obj) {
      return d.members(obj, kEnvelopeNames, 1, [&](std::size_t, od::value& v) {
        od::array arr;
        IdeaBuilder b;
        return d.array_of(v, arr) && d.each_element(arr, [&](od::value& el) {
          if (!read_idea(d, el, b)) return false;
          each(b.finish());
          return true;
        });
      });
    });
  });
  if (!read) return std::move(read).error();
  return {};
}

Result<Idea> detail::positioned_parse_idea_response(std::string_view json, od::parser& parser) {
  Decoder d(json, json.size(), parser);
  IdeaBuilder b;
  return d.run<Idea>([&](Idea& idea) {
    return d.root_object("struct ApiResponse", [&](od::object& obj) {
      return d.members(obj, kEnvelopeNames, 1, [&](std::size_t, od::value& v) {
        if (!read_idea(d, v, b)) return false;
        idea = b.finish();
        return true;
      });
    });
  });
}

Result<LoginResponse> detail::positioned_parse_login_response(std::string_view json, od::parser& parser) {
  Decoder d(json, json.size(), parser);
  return d.run<LoginResponse>([&](LoginResponse& r) {
    return d.root_object("struct LoginResponse", [&](od::object& obj) {
      return d.members(obj, kLoginNames, 0x3, [&](std::size_t k, od::value& v) {
        return k == 0 ? read_user(d, v, r.user) : d.string(v, r.token);
      });
    });
  });
}

}  // namespace tarrydex
