#include "update/trial_run.hpp"

#include <fmt/format.h>

#include <cstring>

#include "update/run_program.hpp"

namespace tarrydex::update {
namespace {

constexpr std::string_view kName = "tarrydex ";

// The first line of what the program wrote, harmless and short enough for
// an error message.
std::string first_line(std::string_view text) { return excerpt(text.substr(0, text.find('\n')), 120); }

std::string duration_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) {
    const auto s = limit.count() / 1000;
    return fmt::format("{} second{}", s, s == 1 ? "" : "s");
  }
  return fmt::format("{} ms", limit.count());
}

// Why the run does not show a working program of the offered version, if
// it does not.
std::optional<std::string> refusal(const ProgramRun& run, const Version& offered,
                                   std::string_view offered_text, std::chrono::milliseconds limit) {
  if (run.timed_out) return fmt::format("`--version` did not finish within {}", duration_text(limit));
  if (run.signal) {
    return fmt::format("`--version` was ended by signal {} ({})", *run.signal, ::strsignal(*run.signal));
  }
  if (run.exit_status != 0) {
    const std::string said = first_line(run.err);
    return fmt::format("`--version` ended with status {}{}{}", run.exit_status.value_or(-1),
                       said.empty() ? "" : ": ", said);
  }
  const std::string want = fmt::format("tarrydex {}", excerpt(offered_text, 80));
  if (run.out.empty()) return fmt::format("`--version` printed nothing, not `{}`", want);
  std::string_view line = run.out;
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!run.out_cut && line.rfind(kName, 0) == 0 && line.find('\n') == std::string_view::npos) {
    auto version = parse_version(line.substr(kName.size()));
    if (version && *version == offered) return std::nullopt;
  }
  return fmt::format("`--version` printed `{}`, not `{}`", first_line(run.out), want);
}

}  // namespace

Status try_staged_executable(const std::string& path, const Version& offered, std::string_view offered_text,
                             std::chrono::milliseconds limit) {
  const auto refuse = [](const std::string& why) {
    return Error("the downloaded program does not run here: " + why);
  };
  // Nothing of ours (no token, no proxy or locale setting) goes to a
  // program that is not yet trusted to be ours; the start it must survive
  // is the plainest one. It is given the name it will be run by, which it
  // prints: its staged file's name is no name of the program's.
  auto run = run_program(path, {"tarrydex", "--version"}, {}, limit, 4096);
  if (!run) return refuse("it cannot be started: " + run.error().message());
  if (auto why = refusal(*run, offered, offered_text, limit)) return refuse(*why);
  return {};
}

}  // namespace tarrydex::update
