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

// Whether the URL's host, as libcurl itself parses it, is this machine:
// `localhost` (or a name under it), an address of 127.0.0.0/8 or ::1 (also
// IPv4-mapped). A request to such a host is never handed to a proxy: the
// proxy would see the token and the password in the clear, and could
// answer for "localhost" itself.
bool is_loopback(const std::string& url);

}  // namespace tarrydex::net::url
