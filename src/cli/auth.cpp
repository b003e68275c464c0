// Placeholder until the login and logout flows are built.
#include "cli/commands.hpp"

namespace tarrydex::cli::auth {
Result<std::string> login(const std::string&) { return Error("`login` is not available in this build yet"); }
Status logout(const std::string&) { return Error("`logout` is not available in this build yet"); }
}  // namespace tarrydex::cli::auth
