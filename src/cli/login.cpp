// `login` and `logout`: the interactive sign-in that keeps the new token,
// the sign-in of a script that hands over a token it already has, and the
// sign-out that ends the token on the service and forgets it here.
#include <fmt/format.h>

#include <cerrno>
#include <cstdio>

#include "api/client.hpp"
#include "auth/token_store.hpp"
#include "cli/commands.hpp"
#include "core/text.hpp"
#include "core/wipe.hpp"

namespace tarrydex::cli {

namespace auth {

Result<std::string> login(Context& ctx) {
  auto email = ctx.prompter.line("Email");
  if (!email) return std::move(email).error();
  auto password = ctx.prompter.password("Password: ");
  if (!password) return std::move(password).error();
  tarrydex::WipeOnExit wipe_password(*password);

  auto client = ApiClient::create(ctx.base_url, std::nullopt, ctx.transport);
  if (!client) return std::move(client).error();
  auto response = client->login(*email, *password);
  tarrydex::wipe(*password);
  if (!response) return std::move(response).error();
  if (auto stored = ctx.tokens.store(response->token); !stored) return std::move(stored).error();

  ctx.out.out(fmt::format("{} Logged in as {}\n", ctx.out.check(),
                          ctx.out.paint(styles::kBold, text::neutralize_controls(response->user.name))));
  return std::move(response->token);
}

Status logout(Context& ctx) {
  auto token = ctx.tokens.get();
  if (!token) return std::move(token).error();
  if (token->has_value()) {
    // The service may be gone or refuse, or the token may be unsendable:
    // it is forgotten here anyway.
    auto client = ApiClient::create(ctx.base_url, std::move(**token), ctx.transport);
    if (client) (void)client->logout();
  }
  if (auto deleted = ctx.tokens.remove(); !deleted) return deleted;
  ctx.out.out(fmt::format("{} Logged out\n", ctx.out.check()));
  return {};
}

}  // namespace auth

namespace {

// One line of standard input without its line end ("\n" or "\r\n"), read
// no further than a token can be long.
Result<std::string> read_token_line(std::FILE* in) {
  std::string line;
  for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) {
    if (line.size() > tarrydex::auth::kMaxTokenBytes) break;
    line.push_back(static_cast<char>(c));
  }
  if (std::ferror(in) != 0)
    return Error(os_error_text(errno)).context("Failed to read the token from standard input");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// A script's token, stored the way the login stores the service's.
Status login_with_token(Context& ctx) {
  auto line = read_token_line(ctx.in);
  if (!line) return std::move(line).error();
  tarrydex::WipeOnExit wipe_line(*line);
  if (line->empty()) return Error("No token given: standard input held an empty line");
  // A token that could never be sent is refused now, not at the next command.
  if (line->find_first_of(std::string_view("\r\0", 2)) != std::string::npos) {
    return Error("The token holds a control character that cannot be sent");
  }
  // Nor one that the token file could not give back.
  if (line->size() > tarrydex::auth::kMaxTokenBytes) {
    return Error(fmt::format("The token is longer than {} bytes", tarrydex::auth::kMaxTokenBytes));
  }
  if (!text::is_valid_utf8(*line)) return Error("The token is not valid UTF-8");
  return ctx.tokens.store(*line);
}

}  // namespace

Status run_login(const LoginOptions& o, Context& ctx) {
  if (o.with_token) return login_with_token(ctx);
  auto token = auth::login(ctx);
  if (!token) return std::move(token).error();
  return {};  // the flow has stored the token already
}

Status run_logout(const LogoutOptions&, Context& ctx) { return auth::logout(ctx); }

}  // namespace tarrydex::cli
