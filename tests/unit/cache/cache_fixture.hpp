// A temporary XDG_CACHE_HOME for the test process, a second raw connection
// to the cache file for planting rows.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "api/models.hpp"
#include "cache/cache.hpp"
#include "support/ideas.hpp"

namespace tarrydex::testing {

// The permission bits of a file or directory in octal, such as "0600";
// fails the test when it is missing.
std::string mode_of(const std::filesystem::path& path);

// Sets the process umask for one scope, then puts the old one back.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path cache_home() const { return root_ / "cache-home"; }
  std::filesystem::path cache_dir() const { return cache_home() / "tarrydex-cli"; }
  std::filesystem::path db_path() const { return cache_dir() / "cache.db"; }

  // Opens the cache; fails the test when it cannot.
  cache::Cache open_cache();
  // Runs SQL on a connection of its own, as another program would.
  void raw_exec(const std::string& sql);
  // Column 0 of the first row, as text; none for no row or NULL.
  std::optional<std::string> raw_text(const std::string& sql);

  std::filesystem::path root_;

 private:
  std::optional<std::string> saved_home_;
};

}  // namespace tarrydex::testing
