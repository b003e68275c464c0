#include "app/mcp_command.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "mcp/server.hpp"

namespace tarrydex::app {
namespace {

// Agents start their servers with a few variables only (HOME, PATH, USER,
// ...), which leaves the keyring's session bus unfound and a token kept
// there unseen. Without either of its variables, the runtime folder is
// where the system puts it for this user, when it is there and this user's
// alone, as the folder must be.
void find_runtime_folder() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if ((bus != nullptr && *bus != '\0') || (runtime != nullptr && *runtime != '\0')) return;
  const std::string folder = "/run/user/" + std::to_string(::getuid());
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0)
    return;
  ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

}  // namespace

Status run_mcp(const McpOptions&, Context& ctx) {
  if (::isatty(STDIN_FILENO) == 1) {
    ctx.out.print_err(
        "tarrydex mcp: an MCP server, waiting for JSON-RPC messages on standard input (Ctrl+D ends).\n"
        "An agent starts it itself: see `tarrydex mcp --help`.\n");
  }
  find_runtime_folder();
  auto stopped = mcp::serve(ctx);
  if (!stopped) return std::move(stopped).error();
  if (*stopped != 0) {
    // Everything is closed by now: end by the signal, as it would have.
    ::signal(*stopped, SIG_DFL);
    ::raise(*stopped);
  }
  return {};
}

}  // namespace tarrydex::app
