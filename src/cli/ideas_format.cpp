#include "cli/ideas_format.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "core/text_width.hpp"
#include "domain/words.hpp"

namespace tarrydex::cli::format {

namespace {

constexpr std::size_t kColumns = 5;
using Row = std::array<std::string, kColumns>;

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::string border(const std::array<std::size_t, kColumns>& widths, std::string_view left,
                   std::string_view mid, std::string_view right) {
  std::string line(left);
  for (std::size_t c = 0; c < kColumns; ++c) {
    if (c > 0) line += mid;
    // The two extra dashes match the blank that `row_lines` puts on either side of a cell.
    line += repeat("─", widths[c] + 2);
  }
  line += right;
  return line;
}

// An empty cell gives one empty line and "a\n" gives two, so the result always has an element. The
// views point into `cell`, whose text must outlive them.
std::vector<std::string_view> lines_of(std::string_view cell) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    auto nl = cell.find('\n', start);
    lines.push_back(cell.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::size_t cell_width(std::string_view cell) {
  std::size_t w = 0;
  for (auto line : lines_of(cell)) w = std::max(w, text::display_width(line));
  return w;
}

// A row whose cells hold line ends takes as many lines as its tallest cell.
std::string row_lines(const Row& row, const std::array<std::size_t, kColumns>& widths) {
  std::array<std::vector<std::string_view>, kColumns> cells;
  std::size_t height = 1;
  for (std::size_t c = 0; c < kColumns; ++c) {
    cells[c] = lines_of(row[c]);
    height = std::max(height, cells[c].size());
  }
  std::string out;
  for (std::size_t l = 0; l < height; ++l) {
    if (l > 0) out += '\n';
    out += "│";
    for (std::size_t c = 0; c < kColumns; ++c) {
      // A cell with fewer lines than the tallest is filled up with empty ones, which keeps the
      // vertical bars in place.
      std::string_view line = l < cells[c].size() ? cells[c][l] : std::string_view();
      out += ' ';
      out += line;
      out += std::string(widths[c] - text::display_width(line) + 1, ' ');
      out += "│";
    }
  }
  return out;
}

// Service text in a cell: controls made visible, tabs as one blank so the
// columns stay aligned.
std::string cell_text(std::string_view s) {
  std::string cell = text::neutralize_controls(s);
  std::replace(cell.begin(), cell.end(), '\t', ' ');
  return cell;
}

}  // namespace

namespace {

std::string tsv_field(std::string_view s) {
  std::string escaped;
  escaped.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
    }
  }
  return text::neutralize_controls(escaped);
}

}  // namespace

std::string ideas_tsv(const std::vector<Idea>& ideas, bool header) {
  std::string out;
  if (header) out += "uuid\tstate\tpriority\tdue\tcreated\ttitle\n";
  for (const Idea& idea : ideas) {
    const std::string_view title = idea.summary_title() ? *idea.summary_title() : idea.content();
    out += tsv_field(idea.uuid());
    out += idea.is_done() ? "\tdone\t" : "\topen\t";
    out += tsv_field(idea.priority().value_or(""));
    out += '\t';
    out += tsv_field(idea.due_date() ? domain::date_prefix(*idea.due_date()) : "");
    out += '\t';
    out += tsv_field(domain::date_prefix(idea.created_at()));
    out += '\t';
    out += tsv_field(title);
    out += '\n';
  }
  return out;
}

std::string ideas_table(const std::vector<Idea>& ideas) {
  std::vector<Row> rows;
  rows.reserve(ideas.size() + 1);
  // The headings are an ordinary row, so they count in the widths too. With no ideas the table is
  // the headings between borders.
  rows.push_back({"UUID", "Title", "Priority", "Status", "Created"});
  for (const auto& idea : ideas) {
    // The content stands in only for a missing title; one that is present but empty stays empty.
    const std::string_view title = idea.summary_title() ? *idea.summary_title() : idea.content();
    // The limit of 50 counts the scalars of the title as received, as the cut comes before the
    // cleaning.
    rows.push_back(Row{cell_text(domain::short_uuid(idea.uuid())), cell_text(truncate(title, 50)),
                       cell_text(domain::priority_word(idea)), cell_text(domain::status_word(idea)),
                       cell_text(domain::date_prefix(idea.created_at()))});
  }
  std::array<std::size_t, kColumns> widths{};
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < kColumns; ++c) widths[c] = std::max(widths[c], cell_width(row[c]));
  }
  std::string out = border(widths, "╭", "┬", "╮");
  out += '\n';
  out += row_lines(rows[0], widths);
  out += '\n';
  out += border(widths, "├", "┼", "┤");
  for (std::size_t r = 1; r < rows.size(); ++r) {
    out += '\n';
    out += row_lines(rows[r], widths);
  }
  out += '\n';
  out += border(widths, "╰", "┴", "╯");
  return out;
}

std::string idea_page(const Idea& idea, const Output& out) {
  auto clean = [](std::string_view s) { return text::neutralize_controls(s); };
  std::string page;
  page += out.paint(styles::kTitle, clean(idea.summary_title() ? *idea.summary_title() : "Untitled Idea"));
  page += "\n\n";
  page += clean(idea.content());
  page += '\n';
  auto text_section = [&](std::optional<std::string_view> value, std::string_view heading) {
    if (!value || value->empty()) return;
    page += '\n';
    page += out.paint(styles::kHeading, heading);
    page += '\n';
    page += clean(*value);
    page += '\n';
  };
  auto list_section = [&](const std::optional<api::TextList>& items, std::string_view heading) {
    if (!items || items->empty()) return;
    page += '\n';
    page += out.paint(styles::kHeading, heading);
    page += '\n';
    std::size_t number = 0;
    for (std::string_view item : *items) page += fmt::format("  {}. {}\n", ++number, clean(item));
  };
  text_section(idea.refined_content(), "Refined Version");
  text_section(idea.refinement_summary(), "Summary");
  list_section(idea.action_steps(), "Action Steps");
  list_section(idea.creative_angles(), "Creative Angles");
  list_section(idea.key_questions(), "Key Questions");
  page += '\n';
  page += out.paint(styles::kDim, repeat("─", 40));
  page += '\n';
  page += fmt::format("UUID: {} | Priority: {} | Status: {} | Created: {}\n",
                      out.paint(styles::kDim, clean(idea.uuid())), clean(domain::priority_word(idea)),
                      clean(domain::status_word(idea)), clean(domain::date_prefix(idea.created_at())));
  // The metadata line stays as it always was; the due date follows it, as
  // the completion date does.
  if (idea.due_date() && !idea.due_date()->empty())
    page += fmt::format("Due: {}\n", clean(domain::date_prefix(*idea.due_date())));
  if (idea.completed_at())
    page += fmt::format("Completed: {}\n", clean(domain::date_prefix(*idea.completed_at())));
  return page;
}

namespace {

// Letters and numbers of any script count, but combining marks do not: "e" followed by U+0301 ends
// up as "e-" in a file name.
bool is_alphanumeric(char32_t cp) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

// Full lower-casing: the one-to-one mapping, plus the two rules that change
// length or depend on context (dotted capital I, and a capital sigma that
// ends a word becomes the final form).
std::u32string to_lower(std::string_view s) {
  std::u32string in;
  text::for_each_code_point(s, [&](char32_t cp, std::size_t, std::size_t) { in.push_back(cp); });
  auto is_cased_letter = [](char32_t cp) {
    auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
    return cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LL || cat == UTF8PROC_CATEGORY_LT;
  };
  std::u32string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char32_t cp = in[i];
    if (cp == 0x0130) {
      out += U"i\u0307";
    } else if (cp == 0x03A3) {
      // Only the direct neighbours are looked at. The last letter of "ΟΔΟΣ" follows a letter and
      // precedes none, so it becomes "ς"; a sigma standing alone becomes "σ".
      const bool after_letter = i > 0 && is_cased_letter(in[i - 1]);
      const bool before_letter = i + 1 < in.size() && is_cased_letter(in[i + 1]);
      out.push_back(after_letter && !before_letter ? U'\u03C2' : U'\u03C3');
    } else {
      out.push_back(static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
    }
  }
  return out;
}

// Letters, digits and "-" kept, every other character one "-".
std::string dashed(const std::u32string& text) {
  // Runs are not merged, so "a, b" gives "a--b". Slashes and dots become dashes as well, which
  // keeps a title from naming another directory.
  std::string name;
  for (char32_t cp : text) {
    if (cp == U'-' || is_alphanumeric(cp)) {
      text::append_utf8(name, cp);
    } else {
      name += '-';
    }
  }
  return name;
}

// "--a-b-" gives "a-b", and dashes alone give an empty view. The result points into `s`.
std::string_view strip_dashes(std::string_view s) {
  const auto first = s.find_first_not_of('-');
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of('-') - first + 1);
}

// NAME_MAX of the usual Linux file systems, ".md" included.
constexpr std::size_t kMaxNameBytes = 255;
// Its 3 bytes come off the 255, which leaves 252 for the stem.
constexpr std::string_view kExtension = ".md";

}  // namespace

std::string export_file_name(const Idea& idea) {
  const std::string_view title = idea.summary_title() ? std::string_view(*idea.summary_title()) : "idea";
  const std::string name = dashed(to_lower(title));
  std::string_view stem = strip_dashes(name);
  // The cut can fall right after a dash inside the title, so the end is stripped a second time.
  // `stem` still points into `name`, which must stay alive until the return.
  stem = strip_dashes(text::first_bytes(stem, kMaxNameBytes - kExtension.size()));
  if (stem.empty()) {
    // Titles such as "." or "--" would all be ".md", a hidden file that each
    // such idea overwrites: the uuid tells them apart.
    std::u32string id;
    text::for_each_code_point(text::first_chars(idea.uuid(), 8),
                              [&](char32_t cp, std::size_t, std::size_t) { id.push_back(cp); });
    return "idea-" + dashed(id) + std::string(kExtension);
  }
  return std::string(stem) + std::string(kExtension);
}

}  // namespace tarrydex::cli::format
