// Placeholder until the terminal application is built.
#include "cli/commands.hpp"

namespace tarrydex::tui {
Status run(const std::string&) { return Error("the terminal application is not available in this build yet"); }
}  // namespace tarrydex::tui
