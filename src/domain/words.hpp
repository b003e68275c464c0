// The short words and cut texts by which an idea is shown in lists, pages
// and confirmations, on the command line and in the application alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "api/models.hpp"

namespace tarrydex::domain {

// "done" when the idea is done; else "-" without a refinement status,
// "refined" for exactly "completed", or the refinement status itself.
std::string_view status_word(const Idea& idea);
// The priority, or "-" without one.
std::string_view priority_word(const Idea& idea);
// The first ten bytes of a timestamp (its date), or the whole text.
std::string_view date_prefix(std::string_view timestamp);
// The first eight bytes of a uuid.
std::string_view short_uuid(std::string_view uuid);

// `text` when it has at most `max` Unicode scalar values, else its first
// `max - 3` of them (none below 3, and never part of a grapheme cluster)
// followed by "...".
std::string truncate(std::string_view text, std::size_t max);
// What a confirmation names an idea by: its summary title, else its
// content, cut to 60 characters. Not neutralised.
std::string idea_label(const Idea& idea);

}  // namespace tarrydex::domain
