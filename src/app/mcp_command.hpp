// `mcp`: the agent server over standard input and output (src/mcp/).
#pragma once

#include "cli/command.hpp"

namespace tarrydex::app {

// Ties the `mcp` command line to its handler: the registry lists kMcpCommand, whose empty argument
// list leaves McpOptions with nothing to hold.
struct McpOptions {};

// Returns once serving stops; after a stop by signal it restores that signal's default action and
// raises it, so the process can end here without returning a status.
Status run_mcp(const McpOptions& options, Context& ctx);

inline const cli::Command<McpOptions> kMcpCommand{
    {.name = "mcp",
     .about = "Serve your ideas to agents: an MCP server on standard input and output",
     .after_help =
         "Speaks the Model Context Protocol (JSON-RPC 2.0, one message a line) until its input ends,\n"
         "with the tools list_ideas, search_ideas, show_idea and set_idea_state, and each cached idea\n"
         "as a resource tarrydex://idea/UUID. Only set_idea_state changes anything. An agent's\n"
         "configuration: {\"command\": \"tarrydex\", \"args\": [\"mcp\"]}. Log in with `tarrydex login` "
         "first;\n"
         "it never prompts. Standard output carries only the protocol; notes go to standard error."},
    {},
    run_mcp};

}  // namespace tarrydex::app
