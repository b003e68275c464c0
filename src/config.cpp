/*
 * Works out the base URL of the service: the environment variable comes first, then the user's
 * config.toml, then the build's default. A file is read whole, checked for valid UTF-8, scanned by
 * find_unsafe_character and only then given to the TOML library; a failure at one step comes back
 * as an Error and stops the load. A URL from the environment or the file then passes through
 * https_warning, which may put a line on standard error without failing the load.
 */
#include "config.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>
#include <sstream>

#include <fmt/format.h>

// Header-only and without exceptions: errors come back as values, and the
// program loads one shared library fewer at start-up.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include "core/dirs.hpp"
#include "core/text.hpp"

#ifndef TARRYDEX_DEFAULT_API_URL
#error "TARRYDEX_DEFAULT_API_URL must be set by the build"
#endif

namespace tarrydex {

namespace {

bool starts_with(const std::string& s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Reads a whole file; an error carries the OS message or the decoder's.
Result<std::string> read_text_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return Error(os_error_text(errno));
  std::string data;
  char buf[8192];
  for (;;) {
    std::size_t n = std::fread(buf, 1, sizeof buf, f);
    data.append(buf, n);
    // A short read means either the end of the file or a failure, and ferror tells them apart. A
    // file of exactly 8192 bytes takes a second read, which returns 0.
    if (n < sizeof buf) {
      if (std::ferror(f) != 0) {
        // fclose may overwrite errno, so it is saved first.
        int err = errno;
        std::fclose(f);
        return Error(os_error_text(err));
      }
      break;
    }
  }
  std::fclose(f);
  if (!text::is_valid_utf8(data)) return Error("stream did not contain valid UTF-8");
  return data;
}

// The TOML library's whitespace test reaches an "unreachable" branch for
// some non-ASCII code points (U+00A1..U+0499, U+2D6E..U+3167 but U+3000, and
// U+FB76..U+FEFE),
// which is undefined behaviour. It only looks at characters outside strings
// and comments, and right after a line-ending backslash in a multi-line basic
// string; none of these may hold such a character in a valid document. So
// the text is scanned first and such a character is reported as the parse
// error it is, before the library sees it.
bool hits_library_fault(char32_t cp) {
  return (cp >= 0xA1 && cp < 0x49A) || (cp >= 0x2D6E && cp < 0x3168 && cp != 0x3000) ||
         (cp >= 0xFB76 && cp < 0xFEFF);
}

struct Position {
  std::size_t line;
  std::size_t column;
};

// Follows just enough TOML syntax to know whether a character sits inside a string or comment;
// other malformed text is left for the library to report. Returns the first offending position,
// with line and column counted from 1, or nullopt.
std::optional<Position> find_unsafe_character(std::string_view s) {
  enum class State { Normal, Comment, Basic, Literal, MultiBasic, MultiLiteral, Trim };
  State state = State::Normal;
  std::size_t line = 1;
  std::size_t column = 1;
  std::size_t i = 0;
  auto at = [&](std::string_view token) { return s.substr(i, token.size()) == token; };
  while (i < s.size()) {
    char32_t cp = 0;
    const std::size_t n = text::decode_at(s, i, cp);
    std::size_t advance = n;
    switch (state) {
      case State::Normal:
        // Three quotes are tested before one: otherwise the opening of a multi-line string would
        // read as an empty string followed by the start of another.
        if (cp == '#') {
          state = State::Comment;
        } else if (at("\"\"\"")) {
          state = State::MultiBasic;
          advance = 3;
        } else if (cp == '"') {
          state = State::Basic;
        } else if (at("'''")) {
          state = State::MultiLiteral;
          advance = 3;
        } else if (cp == '\'') {
          state = State::Literal;
        } else if (hits_library_fault(cp)) {
          return Position{line, column};
        }
        break;
      case State::Comment:
        if (cp == '\n') state = State::Normal;
        break;
      case State::Basic:
        // An escape is stepped over as a pair, so an escaped quote does not end the string. A
        // backslash right before a line end is not, so the line end still closes it.
        if (cp == '\\' && i + 1 < s.size() && s[i + 1] != '\n') {
          advance = 2;
        } else if (cp == '"' || cp == '\n') {
          state = State::Normal;
        }
        break;
      case State::Literal:
        if (cp == '\'' || cp == '\n') state = State::Normal;
        break;
      case State::MultiBasic:
        if (cp == '\\') {
          std::size_t j = i + 1;
          while (j < s.size() && (s[j] == ' ' || s[j] == '\t' || s[j] == '\r')) ++j;
          // Only blanks between the backslash and the line end make a continuation. Trim then
          // consumes them, since advance still covers the backslash alone.
          if (j < s.size() && s[j] == '\n') {
            state = State::Trim;
          } else if (i + 1 < s.size() && s[i + 1] != '\n') {
            advance = 2;
          }
        } else if (at("\"\"\"")) {
          state = State::Normal;
          advance = 3;
        }
        break;
      case State::MultiLiteral:
        if (at("'''")) {
          state = State::Normal;
          advance = 3;
        }
        break;
      case State::Trim:
        if (cp == ' ' || cp == '\t' || cp == '\r' || cp == '\n') break;
        if (hits_library_fault(cp)) return Position{line, column};
        // Not advancing matters when the trimmed gap ends at the closing quotes: MultiBasic must
        // see all three of them.
        state = State::MultiBasic;
        continue;  // the same character again, as string content
    }
    // Each byte stepped past is counted, but UTF-8 continuation bytes add no column: the two bytes
    // of é move it by one.
    for (std::size_t k = 0; k < advance && i + k < s.size(); ++k) {
      if (s[i + k] == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
        ++column;
      }
    }
    i += advance;
  }
  return std::nullopt;
}

}  // namespace

std::string https_warning(const std::string& api_url) {
  if (starts_with(api_url, "https://") || starts_with(api_url, "http://localhost")) return {};
  return fmt::format(
      "WARNING: API URL does not use HTTPS ({}). Your auth token will be sent in cleartext.\n",
      api_url);
}

Result<Config> parse_config_toml(const std::string& text, const std::string& source_path) {
  if (auto bad = find_unsafe_character(text)) {
    return Error(fmt::format("TOML parse error at line {}, column {}: unexpected character", bad->line,
                             bad->column));
  }
  toml::parse_result parsed = toml::parse(text, source_path);
  if (!parsed) {
    const auto& err = parsed.error();
    return Error(fmt::format("TOML parse error at line {}, column {}: {}", err.source().begin.line,
                             err.source().begin.column, err.description()));
  }
  const toml::table& table = parsed.table();
  const toml::node* node = table.get("api_url");
  if (node == nullptr) {
    return Error("TOML parse error at line 1, column 1: missing field `api_url`");
  }
  // as_string gives null for any other type, so `api_url = 5` is reported at the position of the
  // 5.
  const auto* value = node->as_string();
  if (value == nullptr) {
    return Error(fmt::format(
        "TOML parse error at line {}, column {}: invalid type: {}, expected a string for key "
        "`api_url`",
        node->source().begin.line, node->source().begin.column, toml::impl::node_type_friendly_names[static_cast<int>(node->type())]));
  }
  return Config{value->get()};
}

Result<Config> Config::load() {
  Config config;
  const char* env = std::getenv("TARRYDEX_API_URL");
  // A value that is not valid UTF-8 is treated as if the variable were unset, and the file is
  // tried next.
  if (env != nullptr && text::is_valid_utf8(env)) {
    config.api_url = env;
  } else {
    auto dir = dirs::config_dir();
    if (!dir) return Error("Could not determine config directory");
    const std::string path = (*dir / "tarrydex-cli" / "config.toml").string();
    struct stat st {};
    // When stat fails, the build's default is returned at once and skips the HTTPS check below. A
    // file that stat finds but that cannot be read or parsed is an error instead, not a reason to
    // use the default.
    if (::stat(path.c_str(), &st) != 0) return Config{TARRYDEX_DEFAULT_API_URL};
    auto text = read_text_file(path);
    if (!text) return std::move(text).error();
    auto parsed = parse_config_toml(*text, path);
    if (!parsed) return std::move(parsed).error();
    config = std::move(parsed).value();
  }
  const std::string warning = https_warning(config.api_url);
  if (!warning.empty()) {
    std::fwrite(warning.data(), 1, warning.size(), stderr);
    std::fflush(stderr);
  }
  return config;
}

}  // namespace tarrydex
