// How long ago the last sync was, as the list view shows it, and the
// "%Y-%m-%d %H:%M:%S" UTC times that SQLite's datetime('now') stores.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tarrydex::cache {

// "YYYY-MM-DD HH:MM:SS" exactly, read as UTC; none for anything else.
std::optional<std::chrono::sys_seconds> parse_sqlite_datetime(std::string_view text);

// "just now", "{} minutes ago", "1 hour ago", "{} hours ago", "1 day ago",
// "{} days ago" for whole seconds elapsed (negative: the time lies ahead).
std::string sync_age_text(std::chrono::seconds elapsed);

}  // namespace tarrydex::cache
