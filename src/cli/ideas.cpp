// Placeholder until the idea commands are built.
#include "cli/commands.hpp"

namespace tarrydex::cli::ideas {
namespace {
Error unavailable(const char* name) { return Error(std::string("`") + name + "` is not available in this build yet"); }
}  // namespace
Status list(const std::string&, std::size_t, bool, bool, SortOrder) { return unavailable("list"); }
Status search(const std::string&, std::string, std::size_t, bool) { return unavailable("search"); }
Status show(const std::string&, std::string, bool, bool) { return unavailable("show"); }
Status done(const std::string&, std::string, bool) { return unavailable("done"); }
Status export_idea(const std::string&, std::string, std::optional<std::string>) { return unavailable("export"); }
}  // namespace tarrydex::cli::ideas
