#include "update/package_owner.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "core/text.hpp"
#include "update/run_program.hpp"

namespace tarrydex::update {

std::string dpkg_search_pattern(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    // `/opt/a[1]` becomes `/opt/a\[1\]`.
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::optional<std::string> owner_in_dpkg_answer(std::string_view answer, std::string_view path) {
  const std::string tail = fmt::format(": {}", path);
  while (!answer.empty()) {
    const std::size_t end = answer.find('\n');
    std::string_view line = answer.substr(0, end);
    answer.remove_prefix(end == std::string_view::npos ? answer.size() : end + 1);
    // "diversion by P from: PATH" and "local diversion to: PATH" tell
    // where a file was moved, not who owns it.
    if (line.rfind("diversion by ", 0) == 0 || line.rfind("local diversion ", 0) == 0) continue;
    // For `/bin/bash` the line `bash: /bin/bash` ends in the tail and yields `bash`. The size test
    // keeps the subtraction from wrapping and refuses an empty owner.
    if (line.size() <= tail.size() || line.substr(line.size() - tail.size()) != tail) continue;
    return std::string(line.substr(0, line.size() - tail.size()));
  }
  return std::nullopt;
}

Result<std::optional<std::string>> dpkg_package_of(const std::filesystem::path& path) {
  constexpr const char* kDpkgQuery = "/usr/bin/dpkg-query";
  // No dpkg on this system: no package can own anything. Asked before it is
  // run, since under an emulator a missing program seems to start and then
  // exits with 127.
  if (::access(kDpkgQuery, F_OK) != 0 && errno == ENOENT) return std::optional<std::string>();
  auto run = run_program(kDpkgQuery, {"dpkg-query", "-S", dpkg_search_pattern(path.string())}, {"LC_ALL=C"},
                         std::chrono::seconds(30));
  const auto unknown = [&path](const std::string& why) {
    return Error(why).context(fmt::format("Cannot tell whether a package owns {}", path.string()));
  };
  if (!run) {
    return unknown(fmt::format("cannot run dpkg-query: {}", run.error().message()));
  }
  if (run->timed_out) return unknown("dpkg-query did not answer within 30 seconds");
  // 1: no package has a file of that name.
  if (run->exit_status == 1) return std::optional<std::string>();
  if (run->exit_status != 0) {
    const std::string said = text::neutralize_controls(run->err.substr(0, run->err.find('\n')));
    return unknown(run->exit_status
                       ? fmt::format("dpkg-query failed with status {}: {}", *run->exit_status, said)
                       : fmt::format("dpkg-query was ended by signal {}", run->signal.value_or(0)));
  }
  if (run->out_cut) return unknown("dpkg-query's answer is too long");
  return owner_in_dpkg_answer(run->out, path.string());
}

}  // namespace tarrydex::update
