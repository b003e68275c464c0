// `tarrydex mcp`: the agent server. It reads messages from one descriptor
// and writes its answers to another, one line each, and asks the idea
// source with the commands' rules; calls to the service run side by side in
// one poll with the input, so a call can be cancelled while it waits and a
// ping is answered at once. Diagnostics go to standard error only.
#pragma once

#include "context/context.hpp"
#include "core/result.hpp"

namespace tarrydex::mcp {

struct Streams {
  int in = 0;
  int out = 1;
};

// Serves until the input ends (calls in flight are answered first), or
// until SIGTERM or SIGINT (calls in flight are given up and nothing more is
// written), or the output is closed. Returns the signal that stopped it,
// 0 for the others.
Result<int> serve(Context& ctx, Streams streams = {});

}  // namespace tarrydex::mcp
