// Release signatures: Ed25519 over the version, the platform key and the
// archive's SHA-256 together, so that a signature made for one release
// cannot pass for another version or another architecture. The signature
// travels in the release record, base64, as the platform entry's
// `signature`; `scripts/release --key` makes it with the same text.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tarrydex::update {

// What is signed: "tarrydex release\n", then the version, the platform key
// and the SHA-256 in lower-case hexadecimal, each followed by a line end.
std::string signed_release_text(std::string_view version, std::string_view platform, std::string_view sha256);

// Succeeds when `signature_base64` is an Ed25519 signature of
// signed_release_text(version, platform, sha256) by one of `public_keys`
// (PEM "PUBLIC KEY" blocks). Otherwise the error is "the release is not
// signed by a key this program trusts", with why as its cause.
Status verify_release_signature(std::string_view version, std::string_view platform, std::string_view sha256,
                                const std::optional<std::string>& signature_base64,
                                std::span<const std::string_view> public_keys);

}  // namespace tarrydex::update
