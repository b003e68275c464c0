#include "app/program_main.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <variant>

#include "app/cli_args.hpp"
#include "app/config.hpp"
#include "app/dispatch.hpp"
#include "auth/prompt.hpp"
#include "auth/token_store.hpp"
#include "context/context.hpp"
#include "core/output.hpp"
#include "core/private_memory.hpp"
#include "core/text.hpp"
#include "net/curl_transport.hpp"
#include "net/debug_transport.hpp"

namespace tarrydex::app {
namespace {

// What a hidden command is given for the network it must not reach.
class NoNetwork final : public net::Transport {
 public:
  Result<net::Response> send(const net::Request&, const net::Policy&) override {
    return Error("This command does not reach the network");
  }
};

// The shells ask on every Tab: from local files alone, before the setting
// (whose warning would show in the shell) and the HTTP library, and quiet
// whatever happens, since a completion that cannot help must stay so.
void run_hidden(const Commands& command) {
  Output out = Output::standard();
  const Dirs dirs = Dirs::from_environment();
  auth::KeyringTokenStore tokens(dirs.config);
  auth::TerminalPrompter prompter;
  NoNetwork transport;
  Context ctx{out, tokens, prompter, transport, "", dirs};
  (void)Registry::run(command, ctx);
}

Status main_task(const Cli& cli, const ProgramHooks& hooks) {
  auto config = Config::load();
  if (!config) return std::move(config).error();
  auto transport = net::CurlTransport::create();
  if (!transport) {
    // Only a broken TLS or HTTP library gets here; no input can cause it.
    std::fprintf(stderr, "failed to build HTTP client: %s\n", transport.error().message().c_str());
    std::exit(1);
  }
  Output out = Output::standard();
  const Dirs dirs = Dirs::from_environment();
  auth::KeyringTokenStore tokens(dirs.config);
  auth::TerminalPrompter prompter;
  // TARRYDEX_DEBUG=api: a line on standard error for every request, and for
  // the token store and the cache used. Held, as every other line of
  // standard error, while the full-screen application is on the screen.
  const auto debug_line = [&out](std::string_view line) { out.print_err(line); };
  const char* debug = std::getenv("TARRYDEX_DEBUG");
  const bool debug_api = debug != nullptr && std::string_view(debug) == "api";
  if (debug != nullptr && *debug != '\0' && !debug_api) {
    out.print_err(fmt::format("warning: TARRYDEX_DEBUG={} is not known (only `api` is); ignored\n",
                              text::neutralize_controls(debug)));
  }
  net::DebugTransport traced(*transport, debug_line);
  net::Transport& through = debug_api ? static_cast<net::Transport&>(traced) : *transport;
  Context ctx{out, tokens, prompter, through, config->api_url, dirs};
  if (debug_api) ctx.debug = debug_line;
  ctx.faults = hooks.faults;
  ctx.api_url_source = config->source;
  // As NO_COLOR: set and not empty.
  const char* no_mouse = std::getenv("NO_MOUSE");
  ctx.mouse = config->mouse && (no_mouse == nullptr || *no_mouse == '\0');
  return dispatch(cli.command, ctx);
}

}  // namespace

int program_main(int argc, char** argv, const ProgramHooks& hooks) {
  keep_memory_private();
  // Help, version and usage errors end inside the parse.
  const Cli cli = Cli::parse(argc, argv);
  if (Registry::info(cli.command).hidden) {
    run_hidden(cli.command);
    return 0;
  }
  // The HTTP library's global state stands in for the runtime. It is built
  // only once the command line asks for real work, so help and version stay
  // as cheap as they can be; it is torn down before the report.
  if (auto ready = net::init_http_library(); !ready) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", ready.error().message().c_str());
    return 1;
  }
  Status result = main_task(cli, hooks);
  curl_global_cleanup();
  // Output that never arrived is not a success. The command's own error,
  // if it had one, is the one to report.
  if (auto failed = flush_stdout(); failed && result) result = std::move(*failed);
  if (result) return 0;
  const std::string report = result.error().report();
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  return 1;
}

}  // namespace tarrydex::app
