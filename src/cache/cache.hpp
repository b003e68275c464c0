// The per-user SQLite cache of every idea fetched so far, for offline use,
// and the time of the last sync. One open connection per Cache; other
// processes may share the file through SQLite's locking.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/models.hpp"
#include "cache/sqlite.hpp"
#include "core/result.hpp"

namespace tarrydex::cache {

// Where the cache's warnings go, one line at a time without its line end.
// The full-screen application holds them back while it owns the terminal.
using WarningSink = std::function<void(std::string_view line)>;

// The usual sink: the line and a line end on standard error.
void warn_to_stderr(std::string_view line);

class Cache {
 public:
  // Opens (creating when missing) tarrydex-cli/cache.db under the user's
  // cache directory and its two tables, in the write-ahead-log mode. A file
  // that SQLite finds to be no database, or a damaged one, is moved aside to
  // cache.db.corrupt and a fresh cache started, with a warning. In a folder
  // where nothing can be created the cache is opened to be read only. Every
  // warning of this cache, from the open on, goes to `warn`.
  static Result<Cache> open(WarningSink warn = warn_to_stderr);
  // The same under the cache home `cache_home` (none: "Could not determine
  // cache directory").
  static Result<Cache> open(const std::optional<std::filesystem::path>& cache_home, WarningSink warn);
  // The cache under `cache_home` as it stands, to be read only: none when
  // there is no cache file, an error when it is no sound database. Nothing
  // is created, moved aside or written.
  static Result<std::optional<Cache>> open_existing(const std::optional<std::filesystem::path>& cache_home,
                                                    WarningSink warn = warn_to_stderr);
  // Where that file is (none without a cache home).
  static std::optional<std::filesystem::path> file_path(
      const std::optional<std::filesystem::path>& cache_home);

  // Inserts or replaces each idea by uuid, stamping fetched_at with the
  // current UTC time. On a failure the ideas before it stay written.
  Status upsert_ideas(const std::vector<Idea>& ideas);

  // The same writing for ideas that arrive one at a time: one transaction,
  // visible to others only once committed, rolled back when the writer is
  // dropped uncommitted (the caller found the whole batch unusable).
  class Writer {
   public:
    Writer(Writer&&) noexcept;
    Writer& operator=(Writer&&) = delete;
    ~Writer();
    // After a failure the later ideas are not written.
    Status add(const Idea& idea);
    // Keeps what was written, up to a failure of `add` (whose error this
    // returns).
    Status commit();

   private:
    friend class Cache;
    Writer(sqlite3* db, sqlite::Statement stmt, std::int64_t rows)
        : db_(db), stmt_(std::move(stmt)), rows_(rows) {}
    sqlite3* db_;
    std::optional<sqlite::Statement> stmt_;
    Status failed_;
    // The rows of the cache so far, and the count its page cache was last
    // sized for.
    std::int64_t rows_;
    std::int64_t sized_for_ = 0;
    // Whether the dirty pages go out to the write-ahead log as the batch
    // grows, and the ideas written since they last did.
    bool flushes_ = false;
    std::int64_t since_flush_ = 0;
    // The accounts of the ideas written, to tell at the commit whether the
    // remembered accounts of the cache still name every row's.
    std::vector<std::int64_t> accounts_;
    bool open_ = true;
  };
  Result<Writer> begin_upsert();

  // Newest createdAt first. Rows that do not parse are skipped, with one
  // warning line counting them unless `quiet`.
  Result<std::vector<Idea>> get_all_ideas(bool quiet = false) const;
  // Ideas whose stored JSON text is LIKE %q% (ASCII case folded; % and _ in
  // q are wildcards). Same order and skipping as get_all_ideas.
  Result<std::vector<Idea>> search_ideas(const std::string& q) const;
  // The first idea whose uuid is LIKE prefix%; a row that does not parse is
  // an error here.
  Result<std::optional<Idea>> get_idea(const std::string& prefix) const;

  // The cached ideas whose uuid begins with `prefix`, taken literally (no
  // wildcards; ASCII letters match without regard to case); an empty prefix
  // begins none. The first `keep` (at least one) in uuid order, and how many
  // there are in all.
  struct PrefixMatch {
    std::string uuid;
    Result<Idea> idea;  // a row that does not parse is an error here
  };
  struct PrefixMatches {
    std::vector<PrefixMatch> first;
    std::size_t total = 0;
  };
  Result<PrefixMatches> ideas_with_prefix(std::string_view prefix, std::size_t keep) const;
  // The uuid that `prefix` begins, when exactly one cached uuid does (as in
  // ideas_with_prefix). None for none or several matches.
  Result<std::optional<std::string>> unique_uuid_with_prefix(std::string_view prefix) const;

  // Removes the ideas of every account but those of `user_ids` (ideas whose
  // stored text is no idea are left for the readers to skip), and with them
  // the sync time, which was theirs too. Returns how many were removed.
  // The accounts kept are remembered, so that the same call again finds
  // nothing to do without reading every row; a write of an idea of any
  // other account forgets them.
  Result<std::size_t> forget_other_accounts(const std::vector<std::int64_t>& user_ids);

  // How many ideas the cache holds, readable or not.
  Result<std::size_t> idea_count() const;

  // Remembers now as the time of the last successful sync.
  Status set_last_synced();

  // The signed-in user the last login named, for `status` to call the
  // account by name: kept with the cached ideas, never with the token.
  struct Account {
    std::int64_t id = 0;
    std::string name;
    std::string email;
    bool operator==(const Account&) const = default;
  };
  Status set_account(const Account& account);
  // None when no login has named one, or what is stored does not read.
  std::optional<Account> account() const;
  // "just now", "5 minutes ago", ... since the last sync, else since the
  // newest write of an idea; none when neither is known or readable.
  std::optional<std::string> last_synced_age_text() const;
  std::optional<std::string> last_synced_age_text(std::chrono::system_clock::time_point now) const;

 private:
  Cache(sqlite::Connection db, WarningSink warn) : db_(std::move(db)), warn_(std::move(warn)) {}
  Result<std::vector<Idea>> read_ideas(sqlite::Statement& stmt, std::size_t expected,
                                       bool quiet = false) const;
  // The accounts remembered by forget_other_accounts, as stored ("[1,2]").
  static std::string accounts_text(std::vector<std::int64_t> user_ids);
  static std::optional<std::vector<std::int64_t>> remembered_accounts(sqlite3* db);
  static Status forget_remembered_accounts_unless(sqlite3* db, const std::vector<std::int64_t>& written);

  sqlite::Connection db_;
  WarningSink warn_;
};

}  // namespace tarrydex::cache
