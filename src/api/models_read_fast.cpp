// The public record readers. Valid input, the common case, takes simdjson's
// DOM parser: the packaged library picks its SIMD kernel at run time only for
// the DOM, while On-Demand is fixed at build time to the portable kernel.
// Anything the fast path does not accept goes to the positioned decoder,
// which decides and words the error.
#include <simdjson.h>

#include <array>

#include "api/models.hpp"
#include "api/models_detail.hpp"

namespace tarrydex {
namespace detail {
namespace {

namespace dom = simdjson::dom;

// Like the other readers here, returns false on a wrong type: simdjson's `get` yields an error
// code, and a non-zero one means failure. The view points into the parser's own buffer, which the
// next parse overwrites, so the text is copied out.
bool text(dom::element v, std::string& out) {
  std::string_view s;
  if (v.get_string().get(s)) return false;
  out.assign(s.data(), s.size());
  return true;
}

// Strict about the number's form: `1.0` and anything beyond the 64-bit signed range are errors,
// not rounded or wrapped.
bool int64(dom::element v, std::int64_t& out) { return !v.get_int64().get(out); }

// The readers of each kind of idea member: straight into the idea's buffer.
struct IdeaReader {
  // The `detail::` is needed: a bare `int64` here would find this member and call itself without
  // end.
  static bool int64(dom::element v, std::int64_t& out) { return detail::int64(v, out); }

  static bool idea_text(dom::element v, IdeaBuilder& b, Idea::Member m) {
    std::string_view s;
    if (v.get_string().get(s)) return false;
    b.set_text(m, s);
    return true;
  }

  static bool opt_idea_text(dom::element v, IdeaBuilder& b, Idea::Member m) {
    return v.is_null() || idea_text(v, b, m);  // null leaves it absent
  }

  // Null returns before `begin_list`, so an absent list stays distinct from `[]`, which opens and
  // closes a list with no items. A non-string item leaves the list open, which is harmless only
  // because the callers then give up the whole read.
  static bool opt_idea_list(dom::element v, IdeaBuilder& b, Idea::Member m) {
    if (v.is_null()) return true;
    dom::array arr;
    if (v.get_array().get(arr)) return false;
    b.begin_list();
    for (dom::element el : arr) {
      std::string_view s;
      if (el.get_string().get(s)) return false;
      b.add_item(s);
    }
    b.end_list(m);
    return true;
  }
};

// Returns N, one past the last index, when the key is unknown.
template <std::size_t N>
std::size_t find_name(const std::array<std::string_view, N>& names, std::string_view key) {
  std::size_t k = 0;
  while (k < N && names[k] != key) ++k;
  return k;
}

// Walks an object's members and hands each known one to `on_member` with its index in `names`. Bit
// k of `seen` and `required` stands for names[k], so N must not exceed 32. Returns false for a
// non-object, a repeated known member, a missing required one or a value the callback refuses.
template <std::size_t N, class F>
bool members(dom::element v, const std::array<std::string_view, N>& names, std::uint32_t required,
             F&& on_member) {
  dom::object obj;
  if (v.get_object().get(obj)) return false;
  std::uint32_t seen = 0;
  std::size_t next = 0;
  for (dom::key_value_pair field : obj) {
    // Members usually arrive in declaration order: try the next one first.
    std::size_t k = next < N && names[next] == field.key ? next : find_name(names, field.key);
    // An unknown member is skipped and leaves `next` alone, so the guess still fits the member
    // after it.
    if (k == N) continue;
    // After the last name this equals N, which the `next < N` test above catches before indexing.
    next = k + 1;
    if (seen & (1u << k)) return false;
    seen |= 1u << k;
    if (!on_member(k, field.value)) return false;
  }
  // Extra optional bits do not matter: with required 0b011, a seen of 0b111 passes and 0b101
  // fails.
  return (seen & required) == required;
}

// `start` comes first because one builder serves a whole list, one idea after another.
bool idea(dom::element v, IdeaBuilder& b) {
  b.start();
  return members(v, kIdeaNames, kIdeaRequired, [&](std::size_t k, dom::element m) {
    IdeaReader r;
    return read_idea_member(r, m, b, static_cast<Idea::Member>(k));
  });
}

bool idea(dom::element v, Idea& out) {
  IdeaBuilder b;
  if (!idea(v, b)) return false;
  out = b.finish();
  return true;
}

bool idea_list(dom::element v, std::vector<Idea>& out) {
  dom::array arr;
  if (v.get_array().get(arr)) return false;
  // Only a hint: simdjson caps the size it reports for very large arrays, and the vector grows
  // past it if need be.
  out.reserve(arr.size());
  IdeaBuilder b;
  for (dom::element el : arr) {
    // One bad idea fails the list. Those already pushed stay in `out`, and `fast` drops them with
    // its local value.
    if (!idea(el, b)) return false;
    out.push_back(b.finish());
  }
  return true;
}

bool user(dom::element v, User& u) {
  // 0x1f sets bits 0 to 4, one for each case below, so all five members are required. None may be
  // null either, as the readers accept only their own type.
  return members(v, kUserNames, 0x1f, [&](std::size_t k, dom::element m) {
    switch (k) {
      case 0:
        return int64(m, u.id);
      case 1:
        return text(m, u.name);
      case 2:
        return text(m, u.email);
      case 3:
        return !m.get_bool().get(u.email_verified);
      default:
        return text(m, u.created_at);
    }
  });
}

// Parses the whole input (only whitespace may follow the value) and, when
// that succeeds, builds the record with `build`.
template <class T, class Build>
std::optional<T> fast(std::string_view json, std::size_t capacity, dom::parser& parser, Build&& build) {
  // The root refers to memory held by `parser`, so it must be used up before that parser reads
  // another text.
  dom::element root;
  // Without room for the padding the parser makes a padded copy of its own.
  const bool in_place = capacity >= json.size() + simdjson::SIMDJSON_PADDING;
  // The last argument asks for the padded copy. When it is false the parser may read up to
  // SIMDJSON_PADDING bytes past the end of the text, so `capacity` must count bytes really
  // readable from json.data(), not just a size hoped for.
  if (parser.parse(json.data(), json.size(), !in_place).get(root)) return std::nullopt;
  T value{};
  if (!build(root, value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Idea> fast_parse_idea(std::string_view json, dom::parser& parser, std::size_t capacity) {
  return fast<Idea>(json, capacity, parser, [](dom::element root, Idea& out) { return idea(root, out); });
}
std::optional<std::vector<Idea>> fast_parse_ideas(std::string_view json, dom::parser& parser,
                                                  std::size_t capacity) {
  return fast<std::vector<Idea>>(json, capacity, parser, idea_list);
}
std::optional<std::vector<Idea>> fast_parse_ideas_response(std::string_view json, dom::parser& parser,
                                                           std::size_t capacity) {
  return fast<std::vector<Idea>>(json, capacity, parser, [](dom::element root, std::vector<Idea>& out) {
    // The mask 1 makes the envelope's first name mandatory; members outside `kEnvelopeNames` are
    // ignored.
    return members(root, kEnvelopeNames, 1,
                   [&](std::size_t, dom::element data) { return idea_list(data, out); });
  });
}
std::optional<Idea> fast_parse_idea_response(std::string_view json, dom::parser& parser,
                                             std::size_t capacity) {
  return fast<Idea>(json, capacity, parser, [](dom::element root, Idea& out) {
    return members(root, kEnvelopeNames, 1, [&](std::size_t, dom::element data) { return idea(data, out); });
  });
}
std::optional<LoginResponse> fast_parse_login_response(std::string_view json, dom::parser& parser,
                                                       std::size_t capacity) {
  return fast<LoginResponse>(json, capacity, parser, [](dom::element root, LoginResponse& out) {
    // The mask 3 is bits 0 and 1, so a response lacking either the user or the token is not
    // accepted.
    return members(root, kLoginNames, 3, [&](std::size_t k, dom::element m) {
      return k == 0 ? user(m, out.user) : text(m, out.token);
    });
  });
}

}  // namespace detail

// Both parsers live as long as the reader, so their buffers are reused from call to call. Each
// holds the state of its current parse, so one reader must not serve two threads at once.
struct RecordReader::Impl {
  simdjson::dom::parser dom;
  simdjson::ondemand::parser ondemand;
};

RecordReader::RecordReader() : impl_(std::make_unique<Impl>()) {}
// Moving hands over `impl_`, so the source must be assigned to again before it reads anything.
RecordReader::RecordReader(RecordReader&&) noexcept = default;
RecordReader& RecordReader::operator=(RecordReader&&) noexcept = default;
RecordReader::~RecordReader() = default;

// The pattern of all the readers below: an accepted record is moved out, otherwise the positioned
// decoder reads the same text again from the start. Only failing input pays for two passes.
Result<Idea> RecordReader::idea(std::string_view json, std::size_t capacity) {
  if (auto v = detail::fast_parse_idea(json, impl_->dom, capacity)) return std::move(*v);
  return detail::positioned_parse_idea(json, impl_->ondemand);
}
Result<std::vector<Idea>> RecordReader::ideas(std::string_view json, std::size_t capacity) {
  if (auto v = detail::fast_parse_ideas(json, impl_->dom, capacity)) return std::move(*v);
  return detail::positioned_parse_ideas(json, impl_->ondemand);
}
Result<std::vector<Idea>> RecordReader::ideas_response(std::string_view json, std::size_t capacity) {
  if (auto v = detail::fast_parse_ideas_response(json, impl_->dom, capacity)) return std::move(*v);
  return detail::positioned_parse_ideas_response(json, impl_->ondemand);
}
Result<Idea> RecordReader::idea_response(std::string_view json, std::size_t capacity) {
  if (auto v = detail::fast_parse_idea_response(json, impl_->dom, capacity)) return std::move(*v);
  return detail::positioned_parse_idea_response(json, impl_->ondemand);
}
Result<LoginResponse> RecordReader::login_response(std::string_view json, std::size_t capacity) {
  if (auto v = detail::fast_parse_login_response(json, impl_->dom, capacity)) return std::move(*v);
  return detail::positioned_parse_login_response(json, impl_->ondemand);
}

// Goes straight to the positioned decoder, with no DOM attempt. It takes a std::string rather than
// a view because the spare room is read from its capacity().
Status RecordReader::each_idea_in_response(const std::string& json, const std::function<void(Idea&&)>& each) {
  static_assert(kReadPadding >= simdjson::SIMDJSON_PADDING);
  return detail::positioned_each_idea_in_response(json, json.capacity(), impl_->ondemand, each);
}

// These free functions build a reader, parsers included, for a single call; code with many texts
// to read does better to keep one RecordReader.
Result<Idea> parse_idea(std::string_view json) { return RecordReader().idea(json); }
Result<std::vector<Idea>> parse_ideas(std::string_view json) { return RecordReader().ideas(json); }
Result<std::vector<Idea>> parse_ideas_response(std::string_view json) {
  return RecordReader().ideas_response(json);
}
Result<Idea> parse_idea_response(std::string_view json) { return RecordReader().idea_response(json); }
Result<LoginResponse> parse_login_response(std::string_view json) {
  return RecordReader().login_response(json);
}

}  // namespace tarrydex
