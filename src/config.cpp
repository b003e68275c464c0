#include "config.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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
    if (n < sizeof buf) {
      if (std::ferror(f) != 0) {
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

}  // namespace

std::string https_warning(const std::string& api_url) {
  if (starts_with(api_url, "https://") || starts_with(api_url, "http://localhost")) return {};
  return fmt::format(
      "WARNING: API URL does not use HTTPS ({}). Your auth token will be sent in cleartext.\n",
      api_url);
}

Result<Config> parse_config_toml(const std::string& text, const std::string& source_path) {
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
  if (env != nullptr && text::is_valid_utf8(env)) {
    config.api_url = env;
  } else {
    auto dir = dirs::config_dir();
    if (!dir) return Error("Could not determine config directory");
    const std::string path = (*dir / "tarrydex-cli" / "config.toml").string();
    struct stat st {};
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
