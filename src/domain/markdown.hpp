// The one markdown rendering of an idea: title, captured text, the refined
// sections the service filled in, and a metadata list. Used verbatim by
// `show --markdown`, `export` and the clipboard copy. Reads no clock.
#pragma once

#include <string>

#include "api/models.hpp"

namespace tarrydex::domain {

std::string idea_to_markdown(const Idea& idea);

}  // namespace tarrydex::domain
