// Ideas for tests, and the service's envelopes around them: one factory
// that fills what a test does not care about as the service would, and the
// bodies the idea endpoints answer with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/models.hpp"

namespace tarrydex::testing {

struct IdeaFields {
  std::string content = "an idea";
  // Also the time it was last updated.
  std::string created_at = "2025-03-01T09:00:00.000000Z";
  std::optional<std::string> completed_at = std::nullopt;
  std::int64_t user_id = 1;
};

Idea make_idea(std::string uuid, IdeaFields fields = {});

// {"data": idea} and {"data": [ideas…]}.
std::string data_one(const Idea& idea);
std::string data_of(const std::vector<Idea>& ideas);

}  // namespace tarrydex::testing
