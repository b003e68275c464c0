// Seed files: users (with plain passwords, hashed on load) and ideas owned by
// a user's e-mail. The generator writes a seed of any size for benchmarks.
#pragma once

#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "store.hpp"

namespace tarrydex::service {

// {"users":[{"name","email","password","abilities":[..],"email_verified"?}],
//  "ideas":[{"owner":"email", ...Idea members; id, uuid, userId, createdAt
//  and updatedAt may be omitted}]}
Status load_seed(const std::string& path, Store& store);

// A seed with one user (abilities ideas:complete) and `count` varied ideas.
std::string generate_seed(std::int64_t count, const std::string& email, const std::string& password);

// A random version-4 UUID.
std::string random_uuid();

}  // namespace tarrydex::service
