#include "app/config.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string_view>

// Header-only and without exceptions: errors come back as values, and the
// program loads one shared library fewer at start-up.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include "core/dirs.hpp"
#include "core/small_file.hpp"
#include "core/text.hpp"

#ifndef TARRYDEX_DEFAULT_API_URL
#error "TARRYDEX_DEFAULT_API_URL must be set by the build"
#endif

namespace tarrydex::app {

namespace {

bool starts_with(const std::string& s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// A one-line setting; a file near this size is not a configuration.
constexpr std::size_t kMaxConfigBytes = 1024 * 1024;

// The TOML library's whitespace test reaches an "unreachable" branch for
// some non-ASCII code points (U+00A1..U+0499, U+2C5E..U+3057 but U+3000, and
// U+FB26..U+FEFE), which is undefined behaviour, and its value parsers may
// look at any character of the text. So before parsing, each such code point
// is swapped for a private-use code point the text does not hold (the
// library treats both kinds alike: invalid outside strings and comments,
// plain text inside), and the swap is undone in the value read back.
bool hits_library_fault(char32_t cp) {
  return (cp >= 0xA1 && cp <= 0x499) || (cp >= 0x2C5E && cp <= 0x3057 && cp != 0x3000) ||
         (cp >= 0xFB26 && cp <= 0xFEFE);
}

struct Substitution {
  std::string text;                        // safe for the library
  std::map<char32_t, char32_t> originals;  // stand-in -> original
};

std::optional<Substitution> make_safe(std::string_view s) {
  constexpr char32_t kFirst = 0xE000;
  constexpr char32_t kLast = 0xF8FF;
  std::set<char32_t> present;
  bool needed = false;
  text::for_each_code_point(s, [&](char32_t cp, std::size_t, std::size_t) {
    present.insert(cp);
    needed = needed || hits_library_fault(cp);
  });
  if (!needed) return std::nullopt;
  Substitution out;
  std::map<char32_t, char32_t> stand_in;
  char32_t next = kFirst;
  bool exhausted = false;
  text::for_each_code_point(s, [&](char32_t cp, std::size_t, std::size_t) {
    if (!hits_library_fault(cp)) {
      text::append_utf8(out.text, cp);
      return;
    }
    auto it = stand_in.find(cp);
    if (it == stand_in.end()) {
      while (next <= kLast && present.count(next) != 0) ++next;
      if (next > kLast) {
        exhausted = true;
        next = kFirst;
      }
      it = stand_in.emplace(cp, next).first;
      out.originals.emplace(next, cp);
      ++next;
    }
    text::append_utf8(out.text, it->second);
  });
  // Thousands of distinct such characters cannot make a valid document's
  // api_url matter; refuse rather than risk a collision.
  if (exhausted) out.text.clear();
  return out;
}

std::string restore(const std::string& value, const std::map<char32_t, char32_t>& originals) {
  std::string out;
  text::for_each_code_point(value, [&](char32_t cp, std::size_t, std::size_t) {
    auto it = originals.find(cp);
    text::append_utf8(out, it == originals.end() ? cp : it->second);
  });
  return out;
}

// True only when the URL's host, as a URL parser sees it, is `localhost`
// itself. A URL can begin "http://localhost" and still send the token
// elsewhere: "http://localhost.evil.test/" or "http://localhost@evil.test/".
// Anything this reading does not clearly see as the loopback name counts as
// another host; a needless warning is cheaper than a missing one.
bool host_is_localhost(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (url.substr(0, kScheme.size()) != kScheme) return false;
  std::string_view authority = url.substr(kScheme.size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    if (port.find_first_not_of("0123456789") != std::string_view::npos) return false;
    host = authority.substr(0, colon);
  }
  return host == "localhost";
}

}  // namespace

std::string https_warning(const std::string& api_url) {
  if (starts_with(api_url, "https://")) return {};
  if (starts_with(api_url, "http://localhost") && host_is_localhost(api_url)) return {};
  // The URL comes from the environment or a file, and the warning goes to a
  // terminal: an escape in it must not set the title or clear the screen.
  return fmt::format("WARNING: API URL does not use HTTPS ({}). Your auth token will be sent in cleartext.\n",
                     text::neutralize_controls(api_url));
}

Result<Config> parse_config_toml(const std::string& text, const std::string& source_path) {
  const auto safe = make_safe(text);
  if (safe && safe->text.empty()) {
    return Error("TOML parse error at line 1, column 1: too many distinct unusual characters");
  }
  toml::parse_result parsed = toml::parse(safe ? safe->text : text, source_path);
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
  const auto* value = node->as_string();
  if (value == nullptr) {
    return Error(
        fmt::format("TOML parse error at line {}, column {}: invalid type: {}, expected a string for key "
                    "`api_url`",
                    node->source().begin.line, node->source().begin.column,
                    toml::impl::node_type_friendly_names[static_cast<int>(node->type())]));
  }
  Config config{safe ? restore(value->get(), safe->originals) : value->get()};
  if (const toml::node* mouse = table.get("mouse")) {
    const auto* on = mouse->as_boolean();
    if (on == nullptr) {
      return Error(fmt::format(
          "TOML parse error at line {}, column {}: invalid type: {}, expected a boolean for key `mouse`",
          mouse->source().begin.line, mouse->source().begin.column,
          toml::impl::node_type_friendly_names[static_cast<int>(mouse->type())]));
    }
    config.mouse = on->get();
  }
  return config;
}

Result<Config> Config::load() {
  Config config;
  const char* env = std::getenv("TARRYDEX_API_URL");
  // Falling back to the file or the default would send the token to a host
  // the user did not name.
  if (env != nullptr && !text::is_valid_utf8(env)) return Error("TARRYDEX_API_URL is not valid UTF-8");
  if (env != nullptr) {
    config.api_url = env;
    config.source = ApiUrlSource::Environment;
  } else {
    auto dir = dirs::config_dir();
    if (!dir) return Error("Could not determine config directory");
    const std::string path = (*dir / "tarrydex-cli" / "config.toml").string();
    auto text = files::read_small_file(path, kMaxConfigBytes, files::FinalLink::Follow);
    if (!text) return Error(fmt::format("{}: {}", path, text.error().message()));
    if (!*text) return Config{TARRYDEX_DEFAULT_API_URL};
    if (!text::is_valid_utf8(**text)) {
      return Error(fmt::format("{}: stream did not contain valid UTF-8", path));
    }
    auto parsed = parse_config_toml(**text, path);
    if (!parsed) return std::move(parsed).error();
    config = std::move(parsed).value();
    config.source = ApiUrlSource::File;
  }
  const std::string warning = https_warning(config.api_url);
  if (!warning.empty()) {
    std::fwrite(warning.data(), 1, warning.size(), stderr);
    std::fflush(stderr);
  }
  return config;
}

}  // namespace tarrydex::app
