#include "app/mcp_command.hpp"

#include <signal.h>
#include <unistd.h>

#include "mcp/server.hpp"

namespace tarrydex::app {

Status run_mcp(const McpOptions&, Context& ctx) {
  if (::isatty(STDIN_FILENO) == 1) {
    ctx.out.print_err(
        "tarrydex mcp: an MCP server, waiting for JSON-RPC messages on standard input (Ctrl+D ends).\n"
        "An agent starts it itself: see `tarrydex mcp --help`.\n");
  }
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
