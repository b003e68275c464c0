// Placeholder until the self-update is built.
#include "cli/commands.hpp"

namespace tarrydex::cli::update {
Status run(const std::string&, bool, bool) { return Error("`update` is not available in this build yet"); }
}  // namespace tarrydex::cli::update
