// Entry and dispatch: parse, load the configuration, run exactly one command
// body, report its error and choose the exit status (0, 1, or 2 for usage).
#include <curl/curl.h>

#include <cstdio>
#include <type_traits>
#include <variant>

#include "cli/commands.hpp"
#include "cli_args.hpp"
#include "config.hpp"
#include "core/output.hpp"

namespace tarrydex {
namespace {

Status dispatch(const std::optional<Commands>& command, const std::string& base_url) {
  if (!command) return tui::run(base_url);
  return std::visit(
      [&](const auto& c) -> Status {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, cmd::Tui>) {
          return tui::run(base_url);
        } else if constexpr (std::is_same_v<T, cmd::Login>) {
          auto token = cli::auth::login(base_url);
          if (!token) return std::move(token).error();
          return {};  // the flow has stored the token already
        } else if constexpr (std::is_same_v<T, cmd::Logout>) {
          return cli::auth::logout(base_url);
        } else if constexpr (std::is_same_v<T, cmd::List>) {
          return cli::ideas::list(base_url, c.limit, c.json, c.hide_done, c.sort);
        } else if constexpr (std::is_same_v<T, cmd::Search>) {
          return cli::ideas::search(base_url, c.query, c.limit, c.json);
        } else if constexpr (std::is_same_v<T, cmd::Show>) {
          return cli::ideas::show(base_url, c.uuid, c.markdown, c.json);
        } else if constexpr (std::is_same_v<T, cmd::Done>) {
          return cli::ideas::done(base_url, c.uuid, c.json);
        } else if constexpr (std::is_same_v<T, cmd::Export>) {
          return cli::ideas::export_idea(base_url, c.uuid, c.output);
        } else {
          static_assert(std::is_same_v<T, cmd::Update>);
          return cli::update::run(base_url, c.check, c.json);
        }
      },
      *command);
}

Status main_task(const Cli& cli) {
  auto config = Config::load();
  if (!config) return std::move(config).error();
  return dispatch(cli.command, config->api_url);
}

}  // namespace
}  // namespace tarrydex

int main(int argc, char** argv) {
  // Help, version and usage errors end inside the parse.
  const tarrydex::Cli cli = tarrydex::Cli::parse(argc, argv);
  // The HTTP library's global state stands in for the runtime. It is built
  // only once the command line asks for real work, so help and version stay
  // as cheap as they can be; it is torn down before the report.
  if (CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", curl_easy_strerror(rc));
    return 1;
  }
  tarrydex::Status result = tarrydex::main_task(cli);
  curl_global_cleanup();
  // Output that never arrived is not a success. The command's own error,
  // if it had one, is the one to report.
  if (auto failed = tarrydex::flush_stdout(); failed && result) result = std::move(*failed);
  if (result) return 0;
  const std::string report = result.error().report();
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  return 1;
}
