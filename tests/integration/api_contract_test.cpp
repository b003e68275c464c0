// The API client end to end against the reference service: the whole
// session of a user, from login to the 401 after logout.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "core/wipe.hpp"
#include "net/curl_transport.hpp"
#include "support/service.hpp"

namespace tarrydex {
namespace {

using testing::ReferenceService;

// Built on first use and kept until the process ends, so one transport serves the clients of all
// the tests here. The memory search further down therefore runs while the transport, with whatever
// it still keeps from the request, is alive.
net::Transport& curl() {
  static net::CurlTransport transport = std::move(net::CurlTransport::create()).value();
  return transport;
}

bool has_uuid(const std::vector<Idea>& ideas, const std::string& uuid) {
  return std::any_of(ideas.begin(), ideas.end(), [&](const Idea& i) { return i.uuid() == uuid; });
}

// The steps share one service and build on each other: the token from the login serves until the
// logout, and the toggles change the idea that the earlier lookup returned. Moving a step can
// change what later ones should expect.
TEST(ApiContract, WholeSessionAgainstTheReferenceService) {
  ReferenceService service;
  api::ApiClient anonymous = api::ApiClient::create(service.base_url(), std::nullopt, curl()).value();

  // A wrong password comes back as a validation error, not as Unauthorized, which is the kind
  // expected further down for a token that has been logged out.
  auto refused = anonymous.login(ReferenceService::kEmail, "wrong password");
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().is_api(ApiErrorKind::ValidationError));
  EXPECT_EQ(refused.error().message(), "Validation error: These credentials do not match our records.");

  auto login = anonymous.login(ReferenceService::kEmail, ReferenceService::kPassword);
  ASSERT_TRUE(login.ok()) << login.error().message();
  EXPECT_EQ(login->user.name, "Ada Example");
  EXPECT_EQ(login->user.email, ReferenceService::kEmail);
  ASSERT_FALSE(login->token.empty());

  // The token is given when a client is created, so the session needs a second client; the
  // anonymous one has none to send.
  api::ApiClient client = api::ApiClient::create(service.base_url(), login->token, curl()).value();
  auto list = client.list_ideas();
  ASSERT_TRUE(list.ok()) << list.error().message();
  EXPECT_EQ(list->size(), 3u) << "the deleted idea and the other user's idea are not listed";
  EXPECT_TRUE(has_uuid(*list, "a1b2c3d4-1111-4aaa-8aaa-000000000001"));
  EXPECT_FALSE(has_uuid(*list, "d00d0000-5555-4eee-8eee-000000000005"));

  // Six characters are enough here because a single idea of this user starts with them; the answer
  // carries the full uuid.
  auto shown = client.show_idea("b7e8f9");
  ASSERT_TRUE(shown.ok()) << shown.error().message();
  EXPECT_EQ(shown->uuid(), "b7e8f9a0-3333-4ccc-8ccc-000000000003");
  EXPECT_TRUE(shown->is_done());
  auto missing = client.show_idea("ffffffff");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().is_api(ApiErrorKind::NotFound));

  // The idea starts out done, so the first toggle clears it and the second sets it again. The
  // first call names it by full uuid and the second by prefix, so both forms are tried on the
  // changing route as well.
  auto undone = client.toggle_complete(std::string(shown->uuid()));
  ASSERT_TRUE(undone.ok()) << undone.error().message();
  EXPECT_FALSE(undone->is_done());
  auto redone = client.toggle_complete("b7e8f9");
  ASSERT_TRUE(redone.ok()) << redone.error().message();
  EXPECT_TRUE(redone->is_done());
  // `shown` was fetched before both toggles. A service that merely put the old time back would
  // pass the is_done() check but fail this one.
  EXPECT_NE(redone->completed_at(), shown->completed_at()) << "a fresh completion time";

  api::ApiClient reader =
      api::ApiClient::create(
          service.base_url(),
          service.token_for(ReferenceService::kReaderEmail, ReferenceService::kReaderPassword), curl())
          .value();
  // The refusal must be about what the token may do. The message is compared whole because it also
  // tells the user how to get a token with the missing ability.
  auto forbidden = reader.toggle_complete("d00d0000-5555-4eee-8eee-000000000005");
  ASSERT_FALSE(forbidden.ok());
  EXPECT_EQ(forbidden.error().message(),
            "Server error: Token missing ideas:complete ability. Run `tarrydex logout && tarrydex login` to "
            "refresh.");

  // The ampersand is the point of this query: sent unescaped it would end the `q` parameter, and
  // the service would search for the text before it. The empty result alone would not show that,
  // so the recorded request is checked at the end of the test.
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

  // The throttle is a switch, not a one-time answer. It is turned off again before the logout so
  // that the failure expected after that can come from the ended session.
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
  // Three searches were made, and find_if() stops at the first, the one with the ampersand. In its
  // query the spaces have become `+` and the `&` has become `%26`.
  auto search = std::find_if(requests.begin(), requests.end(),
                             [](const auto& r) { return r.path == "/api/ideas/search"; });
  ASSERT_NE(search, requests.end());
  EXPECT_EQ(search->query, "q=STRASSENFEST+%26+co");
  EXPECT_EQ(search->headers.at("authorization"), "Bearer " + login->token);
  EXPECT_EQ(search->headers.count("user-agent"), 0u);
}

// Each override replaces the service's next answer on one path, which lets the client meet replies
// that the real routes would not give: an incomplete record, a gateway error and a body that
// breaks off.
TEST(ApiContract, ScriptedAnswersReachTheClientUnchanged) {
  ReferenceService service;
  api::ApiClient client =
      api::ApiClient::create(service.base_url(),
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
  // Column 17 is the brace that closes the idea: `{"data":[` takes columns 1 to 9 and `{"id":1}`
  // columns 10 to 17. The missing field is noticed when the object ends, not where it began.
  EXPECT_EQ(r.error().causes().back(), "missing field `uuid` at line 1 column 17");

  testing::ServiceOverride failing;
  failing.path = "/api/ideas/a1b2c3d4-1111-4aaa-8aaa-000000000001";
  failing.status = 502;
  failing.body = "upstream unavailable";
  ASSERT_TRUE(service.override_next(failing));
  auto shown = client.show_idea("a1b2c3d4-1111-4aaa-8aaa-000000000001");
  ASSERT_FALSE(shown.ok());
  // The body is not JSON, so the message is made of the status, its standard phrase and the raw
  // text.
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
  // Status 200 does not make half a document acceptable: the open array must end in a parse error,
  // never in an empty list.
  ASSERT_FALSE(truncated.ok());
  EXPECT_EQ(truncated.error().message(), "Failed to parse ideas response");
}

// Readable and writable memory of this process, live or freed, searched for
// a text given masked (each byte XOR kMask), so that the search holds no copy
// of what it looks for. Mappings larger than a GiB (a sanitizer's shadow)
// hold no heap and are passed over.
constexpr char kMask = 0x5a;

bool memory_holds(const std::string& masked) {
  std::ifstream maps("/proc/self/maps");
  const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (mem < 0) return true;  // cannot tell: count it as found
  std::vector<char> buf(1 << 20);
  bool found = false;
  std::string line;
  while (!found && std::getline(maps, line)) {
    unsigned long start = 0;
    unsigned long end = 0;
    char perms[5] = {};
    // `%4s` stores four permission letters and a terminating zero, which fills perms exactly. A
    // line that does not give all three values is skipped.
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) != 3) continue;
    if (perms[0] != 'r' || perms[1] != 'w' || end - start > (1ul << 30)) continue;
    if (line.find("[vvar]") != std::string::npos || line.find("[vsyscall]") != std::string::npos) continue;
    std::size_t matched = 0;  // carried over from one chunk to the next
    // A mapping is read in pieces of at most 1 MiB. With 20 characters of the text at the end of
    // one piece and 12 at the start of the next, `matched` enters the second piece as 20 and
    // reaches 32 there.
    for (unsigned long at = start; !found && at < end;) {
      const std::size_t want = std::min<unsigned long>(buf.size(), end - at);
      const ssize_t got = ::pread(mem, buf.data(), want, static_cast<off_t>(at));
      // A mapping that cannot be read, or that stops being readable part-way, is left at that
      // point and the search goes on with the next one.
      if (got <= 0) break;
      for (ssize_t i = 0; i < got && !found; ++i) {
        // The byte from memory is masked instead of the text being unmasked: a `0` (0x30) in
        // memory becomes 0x6a, which is how `masked` holds that character.
        const char c = static_cast<char>(buf[static_cast<std::size_t>(i)] ^ kMask);
        if (c == masked[matched]) {
          found = ++matched == masked.size();
        } else {
          matched = c == masked[0] ? 1 : 0;
        }
      }
      at += static_cast<unsigned long>(got);
    }
  }
  // The buffer has held raw copies of the memory searched; left in the freed heap, they could turn
  // up in a later search.
  std::fill(buf.begin(), buf.end(), 0);
  ::close(mem);
  return found;
}

// Once the login is over, the password is nowhere in the program's memory:
// not in the request body the client built, not in a copy the transport
// kept, not in the buffers libcurl assembled the request in. (The service
// runs in a process of its own.)
TEST(ApiContract, TheLoginLeavesNoCopyOfThePasswordBehind) {
  ReferenceService service;
  std::random_device random;
  std::string masked;
  // Every character is masked as it is drawn, so the plain text is not put together before the
  // first search. Being random, it is not expected anywhere in memory by chance.
  for (int i = 0; i < 32; ++i) masked.push_back(static_cast<char>("0123456789abcdef"[random() % 16] ^ kMask));
  // The baseline for the search after the login: a text found already now would make the later
  // result meaningless. It also stops the test where the process memory cannot be opened, since
  // that counts as found.
  ASSERT_FALSE(memory_holds(masked));
  {
    std::string password;
    // Reserving first keeps push_back() from moving to a larger block and leaving part of the
    // password in the freed one.
    password.reserve(masked.size());
    for (char c : masked) password.push_back(static_cast<char>(c ^ kMask));
    api::ApiClient anonymous = api::ApiClient::create(service.base_url(), std::nullopt, curl()).value();
    auto refused = anonymous.login(ReferenceService::kEmail, password);
    // Wiped before the assertions, so the test's own copy is gone even when one of them ends the
    // test early. The closing brace then destroys the client and the result ahead of the second
    // search.
    wipe(password);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "Validation error: These credentials do not match our records.");
  }
  EXPECT_FALSE(memory_holds(masked));
}

}  // namespace
}  // namespace tarrydex
