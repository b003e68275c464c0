// The service's data in SQLite (a file or an in-memory database): users with
// hashed passwords and abilities, tokens by digest, and ideas kept as their
// compact JSON. One connection, serialised by a mutex; every method is safe
// to call from the server's worker threads.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/models.hpp"
#include "core/result.hpp"

namespace tarrydex::service {

struct Account {
  std::int64_t id = 0;
  std::string name;
  std::string email;
  std::string password_hash;
  std::vector<std::string> abilities;
  bool email_verified = true;
  std::string created_at;
};

struct Session {
  Account user;
  std::vector<std::string> abilities;  // the token's, fixed at login
};

enum class Lookup { Found, None, Ambiguous };

class Store {
 public:
  static Result<Store> open(const std::string& path);  // ":memory:" for none
  Store(Store&&) noexcept;
  Store& operator=(Store&&) noexcept;
  ~Store();

  // True until the first user is added: a seed goes only into a fresh store.
  bool empty();

  // Users and tokens.
  Result<std::int64_t> add_user(const Account& account);  // an existing e-mail keeps its row
  std::optional<Account> user_by_email(const std::string& email);
  Status add_token(const std::string& digest, std::int64_t user_id,
                   const std::vector<std::string>& abilities);
  std::optional<Session> session(const std::string& digest);
  bool revoke(const std::string& digest);

  // Ideas (deleted ones are never returned).
  std::int64_t next_idea_id();
  Status put_idea(const Idea& idea);                          // insert or replace by uuid
  std::vector<std::string> idea_texts(std::int64_t user_id);  // compact JSON, newest first
  // Exact uuid first, else a unique prefix (ASCII case folded).
  Lookup find_idea(std::int64_t user_id, const std::string& id_or_prefix, Idea& out);

 private:
  explicit Store(sqlite3* db);
  sqlite3* db_ = nullptr;
  std::unique_ptr<std::mutex> mutex_;
};

// Current UTC time as "2025-01-02T03:04:05.000000Z".
std::string now_timestamp();

}  // namespace tarrydex::service
