// The search view's live filter: which loaded ideas hold the query being
// typed, compared the way a reader would rather than byte for byte: case
// does not count ("Rain" finds "rain"), and neither do accents on Latin
// letters ("cafe" finds "Café", "uber" finds "Über").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "api/models.hpp"

namespace tarrydex::tui {

// `s` case-folded (ß becomes ss), each letter taken apart into its base and
// its combining marks, and the marks of U+0300 to U+036F (the accents
// Latin letters carry) dropped. Marks of other scripts stay: there they
// are letters of their own. Bytes that are not UTF-8 stay as they are.
// Folding goes code point by code point, so fold(a + b) is fold(a) + fold(b).
void fold_into(std::string_view s, std::string& out);
std::string fold(std::string_view s);

// The indices of `ideas`, in order, whose title or text holds `query` once
// both are folded. An empty query matches nothing: there is nothing to show.
std::vector<std::size_t> local_matches(const std::vector<Idea>& ideas, std::string_view query);
// The same for a query that extends the one `candidates` (indices into
// `ideas`, in order) were found for, given already folded: only those can
// hold the longer text, so only they are looked at again.
std::vector<std::size_t> local_matches_among(const std::vector<Idea>& ideas,
                                             const std::vector<std::size_t>& candidates,
                                             std::string_view folded_query);

}  // namespace tarrydex::tui
