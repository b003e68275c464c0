/*
 * Fills a store from a JSON seed and can also write such a seed with made-up ideas. load_seed
 * handles the users first and records each new id under its email; load_idea then turns an idea's
 * owner email into that user's id. Loading stops at the first error, which is returned with its
 * context. generate_seed produces text in the shape load_seed reads, with one user who owns every
 * idea.
 */
#include "seed.hpp"

#include <fmt/format.h>
#include <openssl/rand.h>
#include <simdjson.h>

#include <array>
#include <map>
#include <random>

#include "api/json_escape.hpp"
#include "credentials.hpp"

namespace tarrydex::service {
namespace {

namespace dom = simdjson::dom;

// A member of the wrong type is an error even when it isn't required; only absence is excused, and
// it gives an empty string. The result is a copy, so it doesn't depend on the parser's memory.
Result<std::string> get_text(dom::object obj, const char* key, bool required) {
  std::string_view v;
  auto e = obj[key].get_string().get(v);
  if (e == simdjson::NO_SUCH_FIELD && !required) return std::string();
  if (e) return Error(fmt::format("member `{}`: {}", key, simdjson::error_message(e)));
  return std::string(v);
}

Status load_user(dom::object u, Store& store, std::map<std::string, std::int64_t>& ids) {
  auto name = get_text(u, "name", true);
  auto email = get_text(u, "email", true);
  auto password = get_text(u, "password", true);
  if (!name.ok()) return std::move(name).error();
  if (!email.ok()) return std::move(email).error();
  if (!password.ok()) return std::move(password).error();
  Account a;
  a.name = *name;
  a.email = *email;
  auto hash = hash_password(*password);
  if (!hash) return Error("cannot hash a password");
  a.password_hash = *hash;
  dom::array abilities;
  // A missing or non-array member leaves the abilities as they are, whereas a single non-string
  // element fails the load.
  if (!u["abilities"].get_array().get(abilities)) {
    for (auto ab : abilities) {
      std::string_view s;
      if (ab.get_string().get(s)) return Error("abilities must be strings");
      a.abilities.emplace_back(s);
    }
  }
  bool verified = true;
  if (!u["email_verified"].get_bool().get(verified)) a.email_verified = verified;
  a.created_at = now_timestamp();
  auto id = store.add_user(a);
  if (!id.ok()) return std::move(id).error();
  // load_idea finds owners through this entry, so an idea must spell the email exactly as its user
  // does.
  ids[a.email] = *id;
  return {};
}

// Builds the idea's JSON from the seed object: the given members as written,
// the missing identifiers and times filled in, then read as a record so the
// seed obeys the same rules as the wire.
Status load_idea(dom::object obj, Store& store, const std::map<std::string, std::int64_t>& owners) {
  auto owner = get_text(obj, "owner", true);
  if (!owner.ok()) return std::move(owner).error();
  const auto it = owners.find(*owner);
  if (it == owners.end()) return Error(fmt::format("unknown owner {}", *owner));
  const std::string now = now_timestamp();
  std::string json = "{";
  bool has_id = false, has_uuid = false, has_created = false, has_updated = false;
  for (auto field : obj) {
    // owner exists only in seeds, and userId is written from it below; copying a given userId as
    // well would put the member in twice.
    if (field.key == "owner" || field.key == "userId") continue;
    has_id |= field.key == "id";
    has_uuid |= field.key == "uuid";
    has_created |= field.key == "createdAt";
    has_updated |= field.key == "updatedAt";
    json::append_quoted(json, field.key);
    json += ':';
    json += simdjson::minify(field.value);
    json += ',';
  }
  // Each copied member ended with a comma, so userId follows without one and the later members
  // bring their own. An object with only an owner and the content "x" becomes
  // {"content":"x","userId":1,"id":...} when its owner has id 1.
  json += fmt::format("\"userId\":{}", it->second);
  // An id is asked of the store only when the seed gives none.
  if (!has_id) json += fmt::format(",\"id\":{}", store.next_idea_id());
  if (!has_uuid) json += ",\"uuid\":\"" + random_uuid() + "\"";
  if (!has_created) json += ",\"createdAt\":\"" + now + "\"";
  if (!has_updated) json += ",\"updatedAt\":\"" + now + "\"";
  json += '}';
  auto idea = api::parse_idea(json);
  if (!idea.ok()) return std::move(idea).error().context("invalid idea in seed");
  return store.put_idea(*idea);
}

}  // namespace

std::string random_uuid() {
  std::array<unsigned char, 16> b{};
  RAND_bytes(b.data(), static_cast<int>(b.size()));
  // Sets the version and variant bits of a random (version 4) UUID and keeps the other bits: in
  // b[6] 0xa7 becomes 0x47, so the third group starts with 4, and in b[8] 0xff becomes 0xbf.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  return fmt::format(
      "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
      b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

Status load_seed(const std::string& path, Store& store) {
  // Owns the memory behind root and everything read from it, so it must outlive both loops.
  dom::parser parser;
  dom::element root;
  if (auto e = parser.load(path).get(root)) {
    return Error(fmt::format("cannot read seed {}: {}", path, simdjson::error_message(e)));
  }
  std::map<std::string, std::int64_t> owners;
  dom::array users;
  // A missing or non-array "users" is skipped without an error, as is "ideas" below. The users
  // must come first, because ideas are matched against the owners collected here.
  if (!root["users"].get_array().get(users)) {
    for (auto u : users) {
      dom::object obj;
      if (u.get_object().get(obj)) return Error("each user must be an object");
      if (auto s = load_user(obj, store, owners); !s.ok())
        return std::move(s).error().context("invalid user in seed");
    }
  }
  dom::array ideas;
  if (!root["ideas"].get_array().get(ideas)) {
    for (auto i : ideas) {
      dom::object obj;
      if (i.get_object().get(obj)) return Error("each idea must be an object");
      if (auto s = load_idea(obj, store, owners); !s.ok()) return s;
    }
  }
  return {};
}

std::string generate_seed(std::int64_t count, const std::string& email, const std::string& password) {
  static const std::array<const char*, 12> kTopics = {"a community garden on the roof",
                                                      "a podcast about old maps",
                                                      "Fahrradwerkstatt für Kinder im Viertel",
                                                      "un club de lecture en plein air",
                                                      "週末の朝市で野菜を売る",
                                                      "a tool library for the street",
                                                      "rewrite the onboarding guide",
                                                      "a board game about tides",
                                                      "solar lamps for the allotment",
                                                      "Kochkurs mit Rezepten der Großeltern",
                                                      "une carte des fontaines de Lyon",
                                                      "a newsletter on quiet places"};
  static const std::array<const char*, 5> kVerbs = {"Start", "Sketch", "Prototype", "Ask around about",
                                                    "Write up"};
  static const std::array<const char*, 4> kPriorities = {"high", "medium", "low", "urgent"};
  // Seeded from count alone, so the same count picks the same topics and optional members each
  // time; the UUIDs come from OpenSSL and differ. Adding or reordering draws changes every later
  // choice.
  std::mt19937_64 rng(static_cast<std::uint64_t>(count) * 7919u + 17u);
  std::string out = "{\"users\":[{\"name\":\"Bench User\",\"email\":" + json::quoted(email) +
                    ",\"password\":" + json::quoted(password) +
                    ",\"abilities\":[\"ideas:complete\"]}],\"ideas\":[";
  for (std::int64_t n = 0; n < count; ++n) {
    const char* topic = kTopics[rng() % kTopics.size()];
    const char* verb = kVerbs[rng() % kVerbs.size()];
    // Days stop at 28 so that the date exists in every month. For n = 30 the day is 30 % 28 + 1 =
    // 3 and the month 30 / 28 + 1 = 2, giving 2025-02-03T06:30; dates start over after 336 ideas.
    const int day = static_cast<int>(n % 28) + 1;
    const int month = static_cast<int>((n / 28) % 12) + 1;
    const std::string created =
        fmt::format("2025-{:02}-{:02}T{:02}:{:02}:00.000000Z", month, day, n % 24, n % 60);
    if (n) out += ',';
    out += fmt::format("{{\"owner\":{},\"id\":{},\"uuid\":\"{}\",\"content\":{}", json::quoted(email), n + 1,
                       random_uuid(),
                       json::quoted(fmt::format("{} {} (#{}) — notes: \"keep it small\"\n", verb, topic, n)));
    // About two ideas in three get the refined members, all together or not at all, so a seed
    // holds both kinds.
    if (rng() % 3 != 0) {
      out += fmt::format(
          ",\"refinedContent\":{},\"refinementSummary\":{},\"summaryTitle\":{}",
          json::quoted(fmt::format("{} {}, starting with one small, testable step and a date.", verb, topic)),
          json::quoted("Narrowed the idea to a first experiment."),
          json::quoted(fmt::format("{} {}", verb, topic)));
      out += R"(,"actionSteps":["List what is needed","Ask two people for feedback","Book a first date"])";
      out += R"(,"creativeAngles":["Make it a monthly ritual","Invite the neighbours"])";
      out +=
          R"(,"keyQuestions":["Who would use it first?","What is the smallest version?"],"refinementStatus":"completed")";
    }
    // The priority is drawn only when the first draw hits, so the number of draws varies from idea
    // to idea.
    if (rng() % 4 == 0) out += fmt::format(",\"priority\":\"{}\"", kPriorities[rng() % kPriorities.size()]);
    if (rng() % 5 == 0) out += fmt::format(",\"dueDate\":\"2026-{:02}-{:02}\"", month, day);
    out += fmt::format(",\"createdAt\":\"{}\",\"updatedAt\":\"{}\"", created, created);
    if (rng() % 6 == 0) out += fmt::format(",\"completedAt\":\"{}\"", created);
    out += '}';
  }
  out += "]}\n";
  return out;
}

}  // namespace tarrydex::service
