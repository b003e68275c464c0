#include "tui/filter.hpp"

#include <utf8proc.h>

#include <optional>

#include "core/text.hpp"

namespace tarrydex::tui {
namespace {

constexpr bool is_latin_accent(utf8proc_int32_t cp) { return cp >= 0x300 && cp <= 0x36F; }

// Enough for any one code point's full case folding and decomposition.
constexpr utf8proc_ssize_t kMaxExpansion = 32;

}  // namespace

void fold_into(std::string_view s, std::string& out) {
  out.clear();
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto byte = static_cast<unsigned char>(s[i]);
    // Nearly every character of an idea is ASCII: no table look-up for those.
    if (byte < 0x80) {
      out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
      ++i;
      continue;
    }
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                                static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0) {
      out += s[i];
      ++i;
      continue;
    }
    utf8proc_int32_t parts[kMaxExpansion];
    int boundclass = UTF8PROC_BOUNDCLASS_START;
    const utf8proc_ssize_t count = utf8proc_decompose_char(
        cp, parts, kMaxExpansion, static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_CASEFOLD),
        &boundclass);
    if (count < 0 || count > kMaxExpansion) {
      out.append(s.substr(i, static_cast<std::size_t>(n)));
    } else {
      for (utf8proc_ssize_t k = 0; k < count; ++k) {
        if (!is_latin_accent(parts[k])) text::append_utf8(out, static_cast<char32_t>(parts[k]));
      }
    }
    i += static_cast<std::size_t>(n);
  }
}

std::string fold(std::string_view s) {
  std::string out;
  fold_into(s, out);
  return out;
}

namespace {

// Calls `each` with every index `next` gives until it gives none, and keeps
// those whose idea holds `needle`.
template <class Next>
std::vector<std::size_t> matching(const std::vector<Idea>& ideas, std::string_view needle, Next&& next) {
  std::vector<std::size_t> out;
  if (needle.empty()) return out;
  // One buffer for every text: folding allocates only when a text is longer
  // than all before it.
  std::string scratch;
  const auto holds = [&](std::string_view text) {
    fold_into(text, scratch);
    return scratch.find(needle) != std::string::npos;
  };
  while (auto i = next()) {
    if (*i >= ideas.size()) continue;
    const Idea& idea = ideas[*i];
    const auto title = idea.summary_title();
    if ((title && holds(*title)) || holds(idea.content())) out.push_back(*i);
  }
  return out;
}

}  // namespace

std::vector<std::size_t> local_matches(const std::vector<Idea>& ideas, std::string_view query) {
  std::size_t at = 0;
  return matching(ideas, fold(query), [&]() -> std::optional<std::size_t> {
    if (at == ideas.size()) return std::nullopt;
    return at++;
  });
}

std::vector<std::size_t> local_matches_among(const std::vector<Idea>& ideas,
                                             const std::vector<std::size_t>& candidates,
                                             std::string_view folded_query) {
  std::size_t at = 0;
  return matching(ideas, folded_query, [&]() -> std::optional<std::size_t> {
    if (at == candidates.size()) return std::nullopt;
    return candidates[at++];
  });
}

}  // namespace tarrydex::tui
