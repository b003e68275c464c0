// How the idea commands show ideas: the rounded table, the idea page, the
// confirmation labels and the export file name. Pure functions of their input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "api/models.hpp"
#include "core/output.hpp"
#include "domain/words.hpp"

namespace tarrydex::cli::format {

// `text` cut to `max` Unicode scalar values with "..." (domain/words.hpp).
using domain::truncate;

// The rounded table of ideas, without a final line end. Service text is
// neutralised so it cannot drive the terminal.
std::string ideas_table(const std::vector<Idea>& ideas);

// The ideas for scripts: one line each, tab-separated, no frame: uuid,
// state ("open" or "done"), priority, due date, created date (YYYY-MM-DD)
// and the whole title; an absent value is an empty field. A backslash, a
// tab and the line ends in the text are written "\\", "\t", "\n" and
// "\r", and other controls are neutralised as in the table. With
// `header`, a first line names the columns.
std::string ideas_tsv(const std::vector<Idea>& ideas, bool header);

// The readable page of one idea (title, sections, rule, metadata), styled
// through `out`; service text neutralised.
std::string idea_page(const Idea& idea, const Output& out);

// The default export file name: the lower-cased title (or "idea") with every
// character that is not a letter, a digit or "-" replaced by "-", outer
// dashes stripped, and ".md" appended.
std::string export_file_name(const Idea& idea);

}  // namespace tarrydex::cli::format
