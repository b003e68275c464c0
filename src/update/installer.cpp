/*
 * Fetches the record of the latest release and turns the archive of a given version into the
 * installed program. Both requests are judged in the same order: no response at all, then a status
 * outside 2xx, then a body that broke off, and only after that is the body used. In the installer
 * each stage feeds the next: the body gives the digest, the signature is verified over that
 * digest, the archive yields the executable, and its content streams into a staged file that is
 * sealed, tried and installed. A stage that fails returns its error at once, so install() runs
 * only after the others have passed.
 */
#include "update/installer.hpp"

#include <fmt/format.h>

#include <span>
#include <string_view>

#include "core/text.hpp"
#include "net/transport.hpp"
#include "net/url.hpp"
#include "update/archive.hpp"
#include "update/digest.hpp"
#include "update/progress.hpp"
#include "update/release_binary.hpp"
#include "update/release_keys.hpp"
#include "update/replace.hpp"
#include "update/signature.hpp"

namespace tarrydex::update {
namespace {

// A body shown in an error message: lossy UTF-8, controls made harmless.
std::string body_text(const net::Response& response) {
  // A body that broke off is not quoted, so the caller's message then ends after the status.
  if (response.body_error) return {};
  return text::neutralize_controls(response.body);
}

bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace

Result<LatestResponse> fetch_latest_release(const ReleaseServer& server) {
  auto response = get_release_record(server, server.base_url + "/cli/latest");
  if (!response) return std::move(response).error().context("Failed to reach update server");
  if (!is_success(response->status)) {
    return Error(fmt::format("Update server returned {}: {}", net::status_text(response->status),
                             body_text(*response)));
  }
  // Tested after the status, so a 503 whose body also broke off is reported as a 503 and not as a
  // parsing failure.
  if (response->body_error) return Error(*response->body_error).context("Failed to parse release info");
  return parse_latest_response(response->body).context("Failed to parse release info");
}

std::string download_url(const std::string& base_url, std::string_view version) {
  // For version 1.4.0 on an x86-64 build the address ends in
  // `/cli/download/1.4.0/x86_64-unknown-linux-gnu`.
  return fmt::format("{}/cli/download/{}/{}", base_url, net::url::path_segment(version), kPlatform);
}

Status download_and_replace(const ReleaseServer& server, const std::string& version,
                            const PlatformInfo& release, const std::filesystem::path& program,
                            const UpdateLock& lock, const Output& out, const InstallOptions& options) {
  const std::string& expected_sha256 = release.sha256;
  const std::uint64_t size_bytes = release.size_bytes;
  auto offered = parse_version(version);
  // Parsed before the request, so a malformed version costs no download; the parsed value is
  // needed again for the trial run.
  if (!offered) return std::move(offered).error().context("Failed to parse release info");
  const std::string url = download_url(server.base_url, version);
  out.print(fmt::format("Downloading v{} for {}...\n", text::neutralize_controls(version), kPlatform));
  // The bar goes to the other stream, so without a flush a buffered "Downloading" line could
  // appear only after the download.
  std::fflush(out.out_stream());

  Result<net::Response> response = Error("no response");
  {
    // The inner block ends the bar's life before an error can be returned to the caller, which is
    // why `response` is declared outside it.
    ProgressBar bar(out.err_stream(), size_bytes);
    response = get_release_archive(server, url, size_bytes,
                                   [&bar](std::uint64_t received, std::optional<std::uint64_t> announced) {
                                     bar.update(received, announced);
                                   });
  }
  if (!response) return std::move(response).error().context("Failed to download release");
  if (!is_success(response->status)) {
    return Error(
        fmt::format("Download failed ({}): {}", net::status_text(response->status), body_text(*response)));
  }
  if (response->body_error) return Error(*response->body_error).context("Failed to read download");

  auto digest = sha256_hex(response->body);
  if (!digest) return std::move(digest).error();
  if (!same_digest(expected_sha256, *digest)) {
    // The expected digest is text from the record and may hold anything, hence the neutralizing;
    // the computed one is plain hexadecimal.
    return Error(fmt::format("SHA256 mismatch: expected {}, got {}. Download may be corrupted.",
                             text::neutralize_controls(expected_sha256), *digest));
  }
  // Whoever answers for the server could have made the record and the
  // archive agree; only the project's key can have signed them.
  if (auto trusted =
          verify_release_signature(version, kPlatform, *digest, release.signature, builtin_release_keys());
      !trusted) {
    return trusted;
  }

  auto member = ExecutableMember::find(response->body);
  if (!member) return std::move(member).error();
  // Checked before the staged file is created, so a refused size writes nothing beside the
  // program.
  if (auto size = check_announced_size(member->announced_size()); !size) return size;

  // The executable goes straight from the archive to a file beside the
  // program; only the compressed download is held in memory.
  auto staged = StagedExecutable::create(program, lock, options.faults);
  if (!staged) return std::move(staged).error();
  // Each piece is read out of `response->body` as it is written, so the response has to stay alive
  // and unchanged until the copy ends.
  auto copied = copy_release_binary([&member](std::span<char> buf) { return member->read(buf); },
                                    [&staged](std::string_view chunk) { return staged->write(chunk); });
  if (!copied) return copied;
  if (auto sealed = staged->seal(); !sealed) return sealed;
  // Refused here, the staged file goes with `staged`; the program, its
  // backup name and the token are as they were.
  if (auto tried = try_staged_executable(staged->staged_path(), *offered, version, options.trial_limit);
      !tried) {
    return tried;
  }
  return staged->install();
}

}  // namespace tarrydex::update
