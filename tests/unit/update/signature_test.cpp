// Release signatures: made with a key of the test's own (through OpenSSL, and
// through the openssl command as scripts/release makes them), checked
// against the keys a build trusts.
#include "update/signature.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/release_signing.hpp"
#include "update/release_keys.hpp"

namespace tarrydex::update {
namespace {

using testing::ReleaseKey;

// Each check builds the release text with signed_release_text, signs it with a ReleaseKey, and
// hands version, platform, digest and signature to verify_release_signature with a list of trusted
// PEM keys. The constants here are the one release that signing and checking share, so a refusal
// case can change a single part and leave the rest good. Keys are generated per test, except in
// the last one, which takes the list compiled into the program and compares it with the folder it
// was built from. Key lists hold string_views, so the PEM text behind them must outlive the call.
constexpr const char* kVersion = "0.2.0";
constexpr const char* kPlatform = "x86_64-unknown-linux-gnu";
// Sixty-four characters is the length of a SHA-256 in hex. A letter is used, not a digit, so that
// the upper-case variant below is a different string.
const std::string kDigest(64, 'a');

// The digest goes in upper case and must come out in lower case, so both spellings are covered by
// one signature. The line end after the digest belongs to the signed bytes.
TEST(ReleaseSignature, TheSignedTextNamesVersionPlatformAndDigest) {
  EXPECT_EQ(signed_release_text("0.2.0", "aarch64-unknown-linux-gnu", "ABCDEF"),
            "tarrydex release\n0.2.0\naarch64-unknown-linux-gnu\nabcdef\n");
}

TEST(ReleaseSignature, OnlyATrustedKeysSignatureOfThisVeryReleasePasses) {
  const ReleaseKey project = ReleaseKey::generate(), retired = ReleaseKey::generate(),
                   stranger = ReleaseKey::generate();
  // Named strings, because the list below holds only views: a view of a temporary public_pem()
  // would dangle.
  const std::string project_pem = project.public_pem(), retired_pem = retired.public_pem();
  // The usual signer stands second, so the good case passes only if checking goes on past a first
  // key that does not match.
  const std::vector<std::string_view> trusted = {retired_pem, project_pem};
  const std::string good = project.sign(signed_release_text(kVersion, kPlatform, kDigest));
  std::string flipped = good;
  // Swaps in a letter sure to differ: 'A' becomes 'B', anything else becomes 'A'. Both are base64
  // letters, so the text still decodes and the signature itself has to fail.
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';

  struct Case {
    const char* what;
    std::string version, platform, digest;
    std::optional<std::string> signature;
    bool passes;
  };
  // An Ed25519 signature is 64 bytes, 88 characters in base64. The '!' text has that length and so
  // can fail only by its alphabet, while 60 characters is a multiple of four and decodes to 45
  // bytes, so the cut one fails by its size.
  const Case cases[] = {
      {"this release, signed by the second trusted key", kVersion, kPlatform, kDigest, good, true},
      {"the digest in upper case, as a record may give it", kVersion, kPlatform, std::string(64, 'A'), good,
       true},
      {"by a key no longer first in the list", kVersion, kPlatform, kDigest,
       retired.sign(signed_release_text(kVersion, kPlatform, kDigest)), true},
      {"another version", "0.3.0", kPlatform, kDigest, good, false},
      {"another platform", kVersion, "aarch64-unknown-linux-gnu", kDigest, good, false},
      {"another archive", kVersion, kPlatform, std::string(64, 'b'), good, false},
      {"a key not built in", kVersion, kPlatform, kDigest,
       stranger.sign(signed_release_text(kVersion, kPlatform, kDigest)), false},
      {"one byte changed", kVersion, kPlatform, kDigest, flipped, false},
      {"no signature", kVersion, kPlatform, kDigest, std::nullopt, false},
      {"empty", kVersion, kPlatform, kDigest, std::string(), false},
      {"not base64", kVersion, kPlatform, kDigest, std::string(88, '!'), false},
      {"cut short", kVersion, kPlatform, kDigest, good.substr(0, 60), false},
      {"with a line end", kVersion, kPlatform, kDigest, good + "\n", false},
  };
  for (const Case& c : cases) {
    const Status r = verify_release_signature(c.version, c.platform, c.digest, c.signature, trusted);
    EXPECT_EQ(r.ok(), c.passes) << c.what;
    // Every refusal in the table carries the same message whatever the ground, with exactly one
    // cause under it.
    if (!r.ok()) {
      EXPECT_EQ(r.error().message(), "the release is not signed by a key this program trusts") << c.what;
      EXPECT_EQ(r.error().causes().size(), 1u) << c.what;
    }
  }
  // No trusted key at all, or one that is not an Ed25519 public key.
  EXPECT_FALSE(verify_release_signature(kVersion, kPlatform, kDigest, good, {}));
  // The PEM frame is well formed, but four base64 characters hold three bytes, too few for any
  // Ed25519 key.
  const std::string garbage = "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n";
  const std::vector<std::string_view> broken = {garbage};
  EXPECT_FALSE(verify_release_signature(kVersion, kPlatform, kDigest, good, broken));
}

// scripts/release signs with the openssl command: what it makes passes.
TEST(ReleaseSignature, TheOpensslCommandsSignaturePasses) {
  const ReleaseKey project = ReleaseKey::generate();
  // The process id keeps test processes running side by side out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("tarrydex-sign-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Each temporary stream closes at the end of its statement, so both files are complete before
  // the command reads them.
  std::ofstream(dir / "release.key") << project.private_pem();
  std::ofstream(dir / "text", std::ios::binary) << signed_release_text(kVersion, kPlatform, kDigest);
  // The folder is passed as $0 and quoted in the script, so a path with blanks needs no escaping.
  // `-w0` keeps base64 from adding a line end, which the checks above show is refused.
  auto r = testing::run_process(
      {"/bin/sh", "-c", "openssl pkeyutl -sign -rawin -inkey \"$0/release.key\" -in \"$0/text\" | base64 -w0",
       dir.string()},
      testing::current_environment());
  // Removed before the assertion, which leaves the test when it fails and would leave the private
  // key on disk.
  std::filesystem::remove_all(dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string pem = project.public_pem();
  const std::vector<std::string_view> trusted = {pem};
  EXPECT_TRUE(verify_release_signature(kVersion, kPlatform, kDigest, r.out, trusted)) << r.out;
}

// What the build put in: every key of the configured folder and (this
// being a test build) the tests' own, each an Ed25519 public key.
TEST(ReleaseSignature, TheBuiltInKeysAreTheFoldersAndTheTestsOwn) {
  const auto keys = builtin_release_keys();
  std::vector<std::string> expected;
  for (const auto& entry : std::filesystem::directory_iterator(TARRYDEX_RELEASE_KEYS)) {
    if (entry.path().extension() != ".pem") continue;
    std::ifstream in(entry.path());
    std::ostringstream pem;
    pem << in.rdbuf();
    expected.push_back(pem.str());
  }
  // With an empty folder the comparison below would prove nothing about the configured keys.
  ASSERT_FALSE(expected.empty());
  expected.push_back(ReleaseKey::trusted().public_pem());
  // The count catches a built-in key that is not expected; the search below catches an expected
  // one that is missing.
  EXPECT_EQ(keys.size(), expected.size());
  for (const std::string& pem : expected) {
    // PEM texts are compared byte for byte, so the build has to embed each file unchanged, its
    // line ends included.
    EXPECT_NE(std::find(keys.begin(), keys.end(), pem), keys.end()) << pem;
  }
  for (std::string_view pem : keys) EXPECT_TRUE(testing::is_ed25519_public_key(pem)) << pem;

  // Goes the whole way once: a signature by the tests' own key, checked against the compiled-in
  // list and not one made up here.
  const std::string sig = ReleaseKey::trusted().sign_release(kVersion, kPlatform, kDigest);
  EXPECT_TRUE(verify_release_signature(kVersion, kPlatform, kDigest, sig, keys));
}

}  // namespace
}  // namespace tarrydex::update
