// Reading the wire records with the positioned decoder: every reader, from a
// response body or a cached row, takes this one path, so what is accepted
// and how a refusal is worded cannot differ between them.
#include <array>

#include "api/json_decoder.hpp"
#include "api/models.hpp"

namespace tarrydex::api {
namespace {

namespace od = simdjson::ondemand;
using json::detail::Decoder;

// JSON member names of each record in declaration order, and the bit set of
// the required ones.
constexpr std::array<std::string_view, Idea::kMemberCount> kIdeaNames = [] {
  std::array<std::string_view, Idea::kMemberCount> names{};
  for (const IdeaMemberInfo& m : kIdeaMembers) names[m.member] = m.json_name;
  return names;
}();
constexpr std::uint32_t kIdeaRequired = [] {
  std::uint32_t bits = 0;
  for (const IdeaMemberInfo& m : kIdeaMembers) {
    if (m.required) bits |= 1u << m.member;
  }
  return bits;
}();
constexpr std::array<std::string_view, 5> kUserNames = {"id", "name", "email", "email_verified",
                                                        "created_at"};
constexpr std::array<std::string_view, 2> kLoginNames = {"user", "token"};
// The account the cache remembers: a user's id, name and e-mail.
constexpr std::array<std::string_view, 3> kAccountNames = {"id", "name", "email"};
constexpr std::array<std::string_view, 1> kEnvelopeNames = {"data"};

// An idea's text member, or one item of its list member, straight into the
// idea's buffer.
bool idea_text(Decoder& d, od::value& v, IdeaBuilder& b, Idea::Member m) {
  // begin_text notes where the text starts and append_string then writes behind it, with no string
  // in between. On failure end_text is skipped, so the member's span is not set from a partial
  // text.
  if (!d.append_string(v, b.begin_text())) return false;
  b.end_text(m);
  return true;
}

bool opt_idea_list(Decoder& d, od::value& v, IdeaBuilder& b, Idea::Member m) {
  // Null returns before begin_list, so the member stays absent. An empty array goes on and becomes
  // a present list with count 0.
  if (d.is_null(v)) return true;
  od::array arr;
  if (!d.array_of(v, arr)) return false;
  b.begin_list();
  const bool read = d.each_element(arr, [&](od::value& el) {
    // begin_item reserves the length prefix before the string is appended, and end_item fills it
    // in, so the two must enclose each element. After ["a","bc"] the region holds the count 2 and
    // two prefixed items.
    if (!d.append_string(el, b.begin_item())) return false;
    b.end_item();
    return true;
  });
  // The count and the span are written only after every element has been read; a failed list
  // leaves the member absent in an idea that is then given up.
  if (read) b.end_list(m);
  return read;
}

bool read_idea_member(Decoder& d, od::value& v, IdeaBuilder& b, Idea::Member m) {
  const IdeaMemberInfo& info = kIdeaMembers[m];
  switch (info.kind) {
    case IdeaMemberInfo::Kind::Integer: {
      std::int64_t n;
      if (!d.int64(v, n)) return false;
      b.set_integer(m, n);
      return true;
    }
    case IdeaMemberInfo::Kind::TextList:
      return opt_idea_list(d, v, b, m);
    case IdeaMemberInfo::Kind::Text:
      break;
  }
  if (info.required) return idea_text(d, v, b, m);
  return d.is_null(v) || idea_text(d, v, b, m);  // null leaves it absent
}

bool read_idea_members(Decoder& d, od::object& obj, IdeaBuilder& b) {
  // The builder is shared between ideas, and finish() leaves its idea moved from, so each read
  // must begin by resetting it. Members missing from the JSON then keep the empty or absent state
  // set here.
  b.start();
  return d.members(obj, kIdeaNames, kIdeaRequired, [&](std::size_t k, od::value& v) {
    // k is the index of the matched name in kIdeaNames, which is also the Member number: "content"
    // is found at 3, which is kContent.
    return read_idea_member(d, v, b, static_cast<Idea::Member>(k));
  });
}

bool read_idea(Decoder& d, od::value& v, IdeaBuilder& b) {
  od::object obj;
  // The name is the "expected" part of the message when the value is not an object. Callers must
  // call finish() themselves after success.
  return d.object_of(v, "struct Idea", obj) && read_idea_members(d, obj, b);
}

// The ideas of a JSON array, each handed to `each` as soon as it is read.
template <class Each>
bool read_idea_list(Decoder& d, od::value& v, IdeaBuilder& b, Each&& each) {
  od::array arr;
  return d.array_of(v, arr) && d.each_element(arr, [&](od::value& el) {
    if (!read_idea(d, el, b)) return false;
    // finish() copies the texts out of the builder's buffer, so the idea handed over stays whole
    // when the next element clears that buffer. Ideas already handed over are not taken back if a
    // later element fails.
    each(b.finish());
    return true;
  });
}

bool read_user(Decoder& d, od::value& v, User& u) {
  od::object obj;
  if (!d.object_of(v, "struct User", obj)) return false;
  // 0x1f sets bits 0 to 4, making all five members required. The case numbers below are positions
  // in kUserNames, so the two must change together.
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

// The envelope {"data": ...} with `on_data` reading its payload.
template <class F>
bool read_envelope(Decoder& d, F&& on_data) {
  return d.root_object("struct ApiResponse", [&](od::object& obj) {
    // The mask 1 is bit 0, so "data" is required. The index is ignored because there is just one
    // name it could be.
    return d.members(obj, kEnvelopeNames, 1, [&](std::size_t, od::value& v) { return on_data(v); });
  });
}

}  // namespace

// Kept from one read to the next: a cache walk reads ten thousand small
// texts, and fresh buffers for each would cost about as much as the reading.
struct RecordReader::Impl {
  od::parser parser;
  std::string scratch;  // the padded copy of a text that has no room to spare
  IdeaBuilder builder;

  // Each decoder made here works in this same parser and scratch buffer, so a reader can serve one
  // read at a time, and starting another would overwrite what the first still uses.
  Decoder decoder(std::string_view json, std::size_t capacity) {
    return Decoder(json, capacity, parser, &scratch);
  }
};

RecordReader::RecordReader() : impl_(std::make_unique<Impl>()) {}
// Defaulted here and not in the header, because unique_ptr needs the complete Impl to delete it. A
// reader that was moved from has no Impl and must be assigned to before it reads again.
RecordReader::RecordReader(RecordReader&&) noexcept = default;
RecordReader& RecordReader::operator=(RecordReader&&) noexcept = default;
RecordReader::~RecordReader() = default;

Result<Idea> RecordReader::idea(std::string_view json, std::size_t capacity) {
  Decoder d = impl_->decoder(json, capacity);
  IdeaBuilder& b = impl_->builder;
  // The lambda fills the idea that run returns on success; returning false makes the whole read a
  // failure.
  return d.run<Idea>([&](Idea& idea) {
    return d.root_object("struct Idea", [&](od::object& obj) {
      if (!read_idea_members(d, obj, b)) return false;
      // Reached only once the members have all been read and the required ones found, so an
      // incomplete idea is not taken from the builder.
      idea = b.finish();
      return true;
    });
  });
}

Result<std::vector<Idea>> RecordReader::ideas(std::string_view json, std::size_t capacity) {
  Decoder d = impl_->decoder(json, capacity);
  IdeaBuilder& b = impl_->builder;
  return d.run<std::vector<Idea>>([&](std::vector<Idea>& ideas) {
    return d.root_array([&](od::value& el) {
      // One bad element stops the walk and fails the whole read; the ideas collected before it are
      // not returned as a shorter list.
      if (!read_idea(d, el, b)) return false;
      ideas.push_back(b.finish());
      return true;
    });
  });
}

Result<std::vector<Idea>> RecordReader::ideas_response(std::string_view json, std::size_t capacity) {
  Decoder d = impl_->decoder(json, capacity);
  return d.run<std::vector<Idea>>([&](std::vector<Idea>& ideas) {
    return read_envelope(d, [&](od::value& v) {
      // Each idea is moved into the result, so its text buffer changes owner without being copied.
      return read_idea_list(d, v, impl_->builder, [&](Idea&& idea) { ideas.push_back(std::move(idea)); });
    });
  });
}

Result<Idea> RecordReader::idea_response(std::string_view json, std::size_t capacity) {
  Decoder d = impl_->decoder(json, capacity);
  IdeaBuilder& b = impl_->builder;
  return d.run<Idea>([&](Idea& idea) {
    return read_envelope(d, [&](od::value& v) {
      // The payload must be an object here; the array form belongs to ideas_response.
      if (!read_idea(d, v, b)) return false;
      idea = b.finish();
      return true;
    });
  });
}

Result<LoginResponse> RecordReader::login_response(std::string_view json, std::size_t capacity) {
  Decoder d = impl_->decoder(json, capacity);
  return d.run<LoginResponse>([&](LoginResponse& r) {
    return d.root_object("struct LoginResponse", [&](od::object& obj) {
      // 0x3 requires both members. They may come in either order, as k follows kLoginNames and not
      // the text: 0 is the user, 1 the token.
      return d.members(obj, kLoginNames, 0x3, [&](std::size_t k, od::value& v) {
        return k == 0 ? read_user(d, v, r.user) : d.string(v, r.token);
      });
    });
  });
}

Result<User> RecordReader::account(std::string_view json) {
  Decoder d = impl_->decoder(json, 0);
  return d.run<User>([&](User& u) {
    return d.root_object("struct Account", [&](od::object& obj) {
      return d.members(obj, kAccountNames, 0x7, [&](std::size_t k, od::value& v) {
        if (k == 0) return d.int64(v, u.id);
        return d.string(v, k == 1 ? u.name : u.email);
      });
    });
  });
}

Status RecordReader::each_idea_in_response(const std::string& json, const std::function<void(Idea&&)>& each) {
  // The header promises room in terms of its own constant, so the build stops if simdjson should
  // need more padding than that.
  static_assert(kReadPadding >= simdjson::SIMDJSON_PADDING);
  // A string_view could not tell its spare room, which is why this reader takes the string itself.
  // A text of 1000 bytes is read in place when its capacity is at least 1064, and otherwise copied
  // to scratch.
  Decoder d = impl_->decoder(json, json.capacity());
  return d.run_status([&] {
    // `each` runs in the middle of the parse, while the parser and builder are in use, so it must
    // not start another read on this same reader.
    return read_envelope(d, [&](od::value& v) { return read_idea_list(d, v, impl_->builder, each); });
  });
}

// The reader lives only for this call. That is enough because the result owns its texts and keeps
// no views into the parser or scratch. The capacity stays at its default 0, so the input is
// copied.
Result<Idea> parse_idea(std::string_view json) { return RecordReader().idea(json); }
Result<std::vector<Idea>> parse_ideas(std::string_view json) { return RecordReader().ideas(json); }
Result<std::vector<Idea>> parse_ideas_response(std::string_view json) {
  return RecordReader().ideas_response(json);
}
Result<Idea> parse_idea_response(std::string_view json) { return RecordReader().idea_response(json); }
Result<LoginResponse> parse_login_response(std::string_view json) {
  return RecordReader().login_response(json);
}

Result<User> parse_account(std::string_view json) {
  RecordReader reader;
  return reader.account(json);
}

}  // namespace tarrydex::api
