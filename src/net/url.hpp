// Encodings of text placed into request URLs.
#pragma once

#include <string>
#include <string_view>

namespace tarrydex::net::url {

// application/x-www-form-urlencoded: letters, digits and "*-._" unchanged,
// space as "+", every other byte as %XX.
std::string form_encode(std::string_view s);

// One path segment: letters, digits, "-", "_" and "~" unchanged, every other
// byte (including "/", "?", "#", "%" and ".") as %XX, so the text can never
// change the request's path or query.
std::string path_segment(std::string_view s);

}  // namespace tarrydex::net::url
