// How the idea commands show ideas: the rounded table, the idea page, the
// confirmation labels and the export file name. Pure functions of their input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "api/models.hpp"
#include "core/output.hpp"

namespace tarrydex::cli::format {

// `text` when it has at most `max` Unicode scalar values, else its first
// `max - 3` of them (none below 3) followed by "...".
std::string truncate(std::string_view text, std::size_t max);

// The rounded table of ideas, without a final line end. Service text is
// neutralised so it cannot drive the terminal.
std::string ideas_table(const std::vector<Idea>& ideas);

// The readable page of one idea (title, sections, rule, metadata), styled
// through `out`; service text neutralised.
std::string idea_page(const Idea& idea, const Output& out);

// The default export file name: the lower-cased title (or "idea") with every
// character that is not a letter, a digit or "-" replaced by "-", outer
// dashes stripped, and ".md" appended.
std::string export_file_name(const Idea& idea);

}  // namespace tarrydex::cli::format
