// The API client end to end against the reference service: the whole
// session of a user, from login to the 401 after logout.
#include <gtest/gtest.h>

#include <algorithm>

#include "api/client.hpp"
#include "net/curl_transport.hpp"
#include "support/service.hpp"

namespace tarrydex {
namespace {

using testing::ReferenceService;

net::Transport& curl() {
  static net::CurlTransport transport = std::move(net::CurlTransport::create()).value();
  return transport;
}

bool has_uuid(const std::vector<Idea>& ideas, const std::string& uuid) {
  return std::any_of(ideas.begin(), ideas.end(), [&](const Idea& i) { return i.uuid() == uuid; });
}

TEST(ApiContract, WholeSessionAgainstTheReferenceService) {
  ReferenceService service;
  ApiClient anonymous = ApiClient::create(service.base_url(), std::nullopt, curl()).value();

  auto refused = anonymous.login(ReferenceService::kEmail, "wrong password");
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().is_api(ApiErrorKind::ValidationError));
  EXPECT_EQ(refused.error().message(), "Validation error: These credentials do not match our records.");

  auto login = anonymous.login(ReferenceService::kEmail, ReferenceService::kPassword);
  ASSERT_TRUE(login.ok()) << login.error().message();
  EXPECT_EQ(login->user.name, "Ada Example");
  EXPECT_EQ(login->user.email, ReferenceService::kEmail);
  ASSERT_FALSE(login->token.empty());

  ApiClient client = ApiClient::create(service.base_url(), login->token, curl()).value();
  auto list = client.list_ideas();
  ASSERT_TRUE(list.ok()) << list.error().message();
  EXPECT_EQ(list->size(), 3u) << "the deleted idea and the other user's idea are not listed";
  EXPECT_TRUE(has_uuid(*list, "a1b2c3d4-1111-4aaa-8aaa-000000000001"));
  EXPECT_FALSE(has_uuid(*list, "d00d0000-5555-4eee-8eee-000000000005"));

  auto shown = client.show_idea("b7e8f9");
  ASSERT_TRUE(shown.ok()) << shown.error().message();
  EXPECT_EQ(shown->uuid(), "b7e8f9a0-3333-4ccc-8ccc-000000000003");
  EXPECT_TRUE(shown->is_done());
  auto missing = client.show_idea("ffffffff");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().is_api(ApiErrorKind::NotFound));

  auto undone = client.toggle_complete(std::string(shown->uuid()));
  ASSERT_TRUE(undone.ok()) << undone.error().message();
  EXPECT_FALSE(undone->is_done());
  auto redone = client.toggle_complete("b7e8f9");
  ASSERT_TRUE(redone.ok()) << redone.error().message();
  EXPECT_TRUE(redone->is_done());
  EXPECT_NE(redone->completed_at(), shown->completed_at()) << "a fresh completion time";

  ApiClient reader =
      ApiClient::create(service.base_url(),
                        service.token_for(ReferenceService::kReaderEmail, ReferenceService::kReaderPassword),
                        curl())
          .value();
  auto forbidden = reader.toggle_complete("d00d0000-5555-4eee-8eee-000000000005");
  ASSERT_FALSE(forbidden.ok());
  EXPECT_EQ(forbidden.error().message(),
            "Server error: Token missing ideas:complete ability. Run `tarrydex logout && tarrydex login` to "
            "refresh.");

  auto found = client.search_ideas("STRASSENFEST & co");
  ASSERT_TRUE(found.ok()) << found.error().message();
  EXPECT_TRUE(found->empty());
  found = client.search_ideas("straßenfest");
  ASSERT_TRUE(found.ok()) << found.error().message();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().id(), 102);
  found = client.search_ideas("BUY A");  // matches an action step
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().id(), 101);

  ASSERT_TRUE(service.throttle(true));
  auto throttled = client.list_ideas();
  ASSERT_FALSE(throttled.ok());
  EXPECT_TRUE(throttled.error().is_api(ApiErrorKind::RateLimited));
  ASSERT_TRUE(service.throttle(false));

  ASSERT_TRUE(client.logout().ok());
  auto after = client.list_ideas();
  ASSERT_FALSE(after.ok());
  EXPECT_TRUE(after.error().is_api(ApiErrorKind::Unauthorized));

  // What went over the wire for the search with a space and an ampersand.
  const auto requests = service.requests();
  auto search = std::find_if(requests.begin(), requests.end(),
                             [](const auto& r) { return r.path == "/api/ideas/search"; });
  ASSERT_NE(search, requests.end());
  EXPECT_EQ(search->query, "q=STRASSENFEST+%26+co");
  EXPECT_EQ(search->headers.at("authorization"), "Bearer " + login->token);
  EXPECT_EQ(search->headers.count("user-agent"), 0u);
}

TEST(ApiContract, ScriptedAnswersReachTheClientUnchanged) {
  ReferenceService service;
  ApiClient client =
      ApiClient::create(service.base_url(),
                        service.token_for(ReferenceService::kEmail, ReferenceService::kPassword), curl())
          .value();
  testing::ServiceOverride broken;
  broken.path = "/api/ideas";
  broken.status = 200;
  broken.body = R"({"data":[{"id":1}]})";
  ASSERT_TRUE(service.override_next(broken));
  auto r = client.list_ideas();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Failed to parse ideas response");
  EXPECT_EQ(r.error().causes().back(), "missing field `uuid` at line 1 column 17");

  testing::ServiceOverride failing;
  failing.path = "/api/ideas/a1b2c3d4-1111-4aaa-8aaa-000000000001";
  failing.status = 502;
  failing.body = "upstream unavailable";
  ASSERT_TRUE(service.override_next(failing));
  auto shown = client.show_idea("a1b2c3d4-1111-4aaa-8aaa-000000000001");
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error().message(), "Server error: 502 Bad Gateway: upstream unavailable");
  // The override was for one request only.
  EXPECT_TRUE(client.show_idea("a1b2c3d4-1111-4aaa-8aaa-000000000001").ok());

  testing::ServiceOverride cut;
  cut.path = "/api/ideas";
  cut.status = 200;
  cut.body = R"({"data":[)";
  cut.truncate = true;
  ASSERT_TRUE(service.override_next(cut));
  auto truncated = client.list_ideas();
  ASSERT_FALSE(truncated.ok());
  EXPECT_EQ(truncated.error().message(), "Failed to parse ideas response");
}

}  // namespace
}  // namespace tarrydex
