#include "cli/login.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "api/client.hpp"
#include "auth/token_store.hpp"
#include "core/text.hpp"
#include "core/wipe.hpp"
#include "ideas/idea_source.hpp"

namespace tarrydex::cli {

namespace auth {

Result<std::string> login(Context& ctx) {
  auto email = ctx.prompter.line("Email");
  if (!email) return std::move(email).error();
  auto password = ctx.prompter.password("Password: ");
  if (!password) return std::move(password).error();
  tarrydex::WipeOnExit wipe_password(*password);

  auto client = api::ApiClient::create(ctx.base_url, std::nullopt, ctx.transport);
  if (!client) return std::move(client).error();
  auto response = client->login(*email, *password);
  tarrydex::wipe(*password);
  if (!response) return std::move(response).error();
  if (auto stored = ctx.tokens.store(response->token); !stored) return std::move(stored).error();

  ctx.out.print(fmt::format("{} Logged in as {}\n", ctx.out.success_mark(),
                            ctx.out.paint(styles::kBold, text::neutralize_controls(response->user.name))));
  ideas::forget_other_accounts(ctx, response->user);
  return std::move(response->token);
}

Status logout(Context& ctx) {
  auto token = ctx.tokens.get();
  if (!token) return std::move(token).error();
  if (token->has_value()) {
    // The service may be gone or refuse, or the token may be unsendable:
    // it is forgotten here anyway.
    auto client = api::ApiClient::create(ctx.base_url, std::move(**token), ctx.transport);
    if (client) (void)client->logout();
  }
  if (auto deleted = ctx.tokens.remove(); !deleted) return deleted;
  ctx.out.print(fmt::format("{} Logged out\n", ctx.out.success_mark()));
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
  // On a terminal the token would be echoed as it is typed, and nothing
  // would say that the program waits for it.
  if (::isatty(::fileno(ctx.in)) == 1) {
    return Error(
        "Standard input is a terminal: pipe the token in, or run `tarrydex login` to sign in with e-mail "
        "and password");
  }
  auto line = read_token_line(ctx.in);
  if (!line) return std::move(line).error();
  tarrydex::WipeOnExit wipe_line(*line);
  // No service issues a token that fails these checks, so it would only be
  // stored, sent, rejected and deleted: it is refused now, not at the next
  // command.
  if (auto fault = tarrydex::auth::token_fault(*line)) return Error(std::move(*fault));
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
