// `login` and `logout`: the interactive sign-in that keeps the new token,
// and the sign-out that ends it on the service and forgets it here.
#include <fmt/format.h>

#include "api/client.hpp"
#include "auth/prompt.hpp"
#include "auth/token_store.hpp"
#include "auth/wipe.hpp"
#include "cli/commands.hpp"
#include "core/output.hpp"
#include "core/text.hpp"

namespace tarrydex::cli::auth {

Result<std::string> login(const std::string& base_url) {
  auto email = tarrydex::auth::prompt_line("Email");
  if (!email) return std::move(email).error();
  auto password = tarrydex::auth::prompt_password("Password: ");
  if (!password) return std::move(password).error();
  tarrydex::auth::WipeOnExit wipe_password(*password);

  auto client = ApiClient::create(base_url, std::nullopt);
  if (!client) return std::move(client).error();
  auto response = client->login(*email, *password);
  tarrydex::auth::wipe(*password);
  if (!response) return std::move(response).error();
  if (auto stored = tarrydex::auth::store_token(response->token); !stored) return std::move(stored).error();

  const Output out = Output::standard();
  out.out(fmt::format("{} Logged in as {}\n", out.check(),
                      out.paint(styles::kBold, text::neutralize_controls(response->user.name))));
  return std::move(response->token);
}

Status logout(const std::string& base_url) {
  auto token = tarrydex::auth::get_token();
  if (!token) return std::move(token).error();
  if (token->has_value()) {
    // The service may be gone or refuse, or the token may be unsendable:
    // it is forgotten here anyway.
    auto client = ApiClient::create(base_url, std::move(**token));
    if (client) (void)client->logout();
  }
  if (auto deleted = tarrydex::auth::delete_token(); !deleted) return deleted;
  const Output out = Output::standard();
  out.out(fmt::format("{} Logged out\n", out.check()));
  return {};
}

}  // namespace tarrydex::cli::auth
