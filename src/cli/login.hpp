// `login` and `logout`: the interactive sign-in that keeps the new token,
// the sign-in of a script that hands over a token it already has, and the
// sign-out that ends the token on the service and forgets it here.
#pragma once

#include <string>

#include "cli/command.hpp"

namespace tarrydex::cli {

struct LoginOptions {
  // Read the token from standard input instead of asking for e-mail and
  // password (for scripts).
  bool with_token = false;
};
struct LogoutOptions {};

Status run_login(const LoginOptions& options, Context& ctx);
Status run_logout(const LogoutOptions& options, Context& ctx);

inline const Command<LoginOptions> kLoginCommand{
    {.name = "login", .about = "Authenticate with the Tarrydex API"},
    {
        flag(&LoginOptions::with_token, "--with-token",
             "Read a token from standard input instead of asking for e-mail and password"),
    },
    run_login};

inline const Command<LogoutOptions> kLogoutCommand{
    {.name = "logout", .about = "Log out and invalidate token"}, {}, run_logout};

namespace auth {
// The interactive login: asks for e-mail and password, stores the token
// the service gives, says who is logged in, and returns the token.
Result<std::string> login(Context& ctx);
// Ends the token on the service (whatever it answers) and forgets it here.
Status logout(Context& ctx);
}  // namespace auth

}  // namespace tarrydex::cli
