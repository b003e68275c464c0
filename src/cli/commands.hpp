// The command bodies the dispatcher runs, each with its options and the
// context it works in. Each returns success or an error; only the
// dispatcher reports errors and chooses the exit status.
#pragma once

#include <string>

#include "cli/options.hpp"
#include "context/context.hpp"
#include "core/result.hpp"

namespace tarrydex::cli {

Status run_login(const LoginOptions& options, Context& ctx);
Status run_logout(const LogoutOptions& options, Context& ctx);
Status run_list(const ListOptions& options, Context& ctx);
Status run_show(const ShowOptions& options, Context& ctx);
Status run_search(const SearchOptions& options, Context& ctx);
Status run_done(const DoneOptions& options, Context& ctx);
Status run_export(const ExportOptions& options, Context& ctx);
Status run_update(const UpdateOptions& options, Context& ctx);

}  // namespace tarrydex::cli

namespace tarrydex::cli::auth {
// The interactive login: asks for e-mail and password, stores the token
// the service gives, says who is logged in, and returns the token.
Result<std::string> login(Context& ctx);
// Ends the token on the service (whatever it answers) and forgets it here.
Status logout(Context& ctx);
}  // namespace tarrydex::cli::auth
