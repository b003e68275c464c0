// The `update` command run as a user runs it, against the local reference
// service's releases folder. Every install runs a copy of the program placed
// in a temporary directory, so the file it replaces is the copy; the
// release it installs is the same program built as version 0.2.0
// (tarrydex-next), since a new executable must say it is the offered one.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "support/pty.hpp"
#include "support/release_signing.hpp"
#include "support/sandbox.hpp"
#include "support/service.hpp"
#include "update/digest.hpp"
#include "update/progress.hpp"

namespace tarrydex::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPlatform = "x86_64-unknown-linux-gnu";

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void spit(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

std::string header(const ServiceRequest& req, const std::string& name) {
  auto it = req.headers.find(name);
  return it == req.headers.end() ? "(absent)" : it->second;
}

std::string sha256(const std::string& bytes) { return *update::sha256_hex(bytes); }

// gzip -9 by the tool a release process uses.
std::string gzip(const std::string& data) {
  auto gz = run_process({"/usr/bin/env", "gzip", "-9", "-n", "-c"}, current_environment(), data);
  EXPECT_EQ(gz.status, 0) << gz.err;
  return gz.out;
}

// A ustar header block for a regular file of `size` bytes.
std::string tar_header(const std::string& name, std::uint64_t size) {
  std::string h(512, '\0');
  auto field = [&h](std::size_t at, const std::string& text) { h.replace(at, text.size(), text); };
  field(0, name);
  field(100, "0000755");
  field(108, "0000000");
  field(116, "0000000");
  field(124, fmt::format("{:011o}", size));
  field(136, "00000000000");
  field(156, "0");
  field(257, std::string("ustar") + '\0' + "00");
  field(148, std::string(8, ' '));
  unsigned sum = 0;
  for (char c : h) sum += static_cast<unsigned char>(c);
  field(148, fmt::format("{:06o}", sum) + std::string("\0 ", 2));
  return h;
}

// A release archive whose only member, `tarrydex`, is `head` followed by
// zeros up to `size` bytes. Concatenated gzip members are one valid gzip
// stream, so a gigabyte of zeros repeats one compressed mebibyte a thousand
// times instead of being compressed, or held, anywhere.
std::string zero_padded_release(const std::string& head, std::uint64_t size) {
  constexpr std::uint64_t kChunk = 1 << 20;
  std::string out = gzip(tar_header("tarrydex", size) + head);
  const std::uint64_t zeros = size - head.size();
  const std::string chunk = gzip(std::string(kChunk, '\0'));
  for (std::uint64_t i = 0; i < zeros / kChunk; ++i) out += chunk;
  // The last zeros, the padding to a whole block and the end-of-archive blocks.
  const std::uint64_t padding = (512 - size % 512) % 512;
  out += gzip(std::string(zeros % kChunk + padding + 1024, '\0'));
  return out;
}

// The largest resident size of any child this process has waited for.
long max_child_rss_kib() {
  struct rusage usage {};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}

// A copy of a built program without its debug information: it runs the
// same, and at a seventh of the size every archive of it is made, hashed,
// served and installed that much faster. Made once per program per run.
std::string lean(const std::string& built) {
  struct Copies {
    fs::path dir = fs::temp_directory_path() / ("tarrydex-lean-" + std::to_string(::getpid()));
    std::map<std::string, std::string> made;
    ~Copies() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  };
  static Copies copies;
  auto it = copies.made.find(built);
  if (it != copies.made.end()) return it->second;
  fs::create_directories(copies.dir);
  const fs::path out = copies.dir / fs::path(built).filename();
  auto strip = run_process({"/usr/bin/env", "strip", "--strip-debug", "-o", out.string(), built},
                           current_environment());
  EXPECT_EQ(strip.status, 0) << strip.err;
  return copies.made.emplace(built, out.string()).first->second;
}

class Update : public ::testing::Test {
 protected:
  Update() : releases_(sb_.root() / "releases"), service_(options(releases_)) {
    sb_.env["TARRYDEX_API_URL"] = service_.base_url();
  }

  static ServiceOptions options(const fs::path& releases) {
    fs::create_directories(releases);
    ServiceOptions o;
    o.releases = releases.string();
    return o;
  }

  void publish_latest(const std::string& json) { spit(releases_ / "latest.json", json); }

  // Publishes `version` with the given record digest (the archive's own
  // when empty), signed for this platform by the key the program trusts.
  // `size_bytes` is the archive's own size unless one is given.
  void publish(const std::string& version, const std::string& archive, std::string digest = {},
               std::optional<std::uint64_t> size_bytes = std::nullopt) {
    if (digest.empty()) digest = sha256(archive);
    publish_with(version, archive, digest, ReleaseKey::trusted().sign_release(version, kPlatform, digest),
                 size_bytes);
  }
  // The same with the signature given, or none.
  void publish_with(const std::string& version, const std::string& archive, const std::string& digest,
                    const std::optional<std::string>& signature,
                    std::optional<std::uint64_t> size_bytes = std::nullopt) {
    spit(releases_ / version / (std::string(kPlatform) + ".tar.gz"), archive);
    publish_latest(R"({"version":")" + version + R"(","platforms":{")" + kPlatform + R"(":)" +
                   platform_entry(digest, size_bytes.value_or(archive.size()), signature) + "}}");
  }

  // A gzip-compressed tar made by GNU tar and gzip from {path, content}
  // members, in order.
  // A member given a `sparse_size` is that long, holes after its content,
  // and stored as a sparse file.
  std::string make_archive(const std::vector<std::pair<std::string, std::string>>& members,
                           std::uint64_t sparse_size = 0) {
    const fs::path src = sb_.root() / "archive-src";
    fs::remove_all(src);
    std::vector<std::string> argv{"/usr/bin/env", "tar", "-C",
                                  src.string(),   "-cf", (sb_.root() / "a.tar").string()};
    if (sparse_size > 0) argv.push_back("--sparse");
    for (const auto& [path, content] : members) {
      spit(src / path, content);
      if (sparse_size > 0) fs::resize_file(src / path, sparse_size);
      argv.push_back(path);
    }
    auto tar = run_process(argv, current_environment());
    EXPECT_EQ(tar.status, 0) << tar.err;
    auto gz =
        run_process({"/usr/bin/env", "gzip", "-c", (sb_.root() / "a.tar").string()}, current_environment());
    EXPECT_EQ(gz.status, 0) << gz.err;
    return gz.out;
  }

  // Places a copy of a built program at `dir/name` and returns its path.
  fs::path install_copy(const std::string& built, const std::string& name = "tarrydex") {
    const fs::path dir = sb_.root() / "opt";
    fs::create_directories(dir);
    const fs::path target = dir / name;
    fs::copy_file(lean(built), target, fs::copy_options::overwrite_existing);
    fs::permissions(target, fs::perms(0755));
    return target;
  }

  ProcessResult run_at(const fs::path& program, const std::vector<std::string>& args,
                       const Environment& extra = {}) const {
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    Environment env = sb_.env;
    for (const auto& [name, value] : extra) env[name] = value;
    return run_process(argv, env, {}, std::chrono::seconds(60));
  }

  std::set<std::string> names_in(const fs::path& dir) const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  }

  // An update refused after its download: status 1, the two lines before
  // the refusal, its error, and the program, its folder and the login as
  // they were.
  void expect_refused(const ProcessResult& r, const fs::path& program, const std::string& before,
                      const std::string& err, const std::string& what) const {
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(r.out,
              "Update available: v0.1.10 → v0.2.0\nDownloading v0.2.0 for x86_64-unknown-linux-gnu...\n")
        << what;
    EXPECT_EQ(r.err, err) << what;
    EXPECT_TRUE(slurp(program) == before) << what;
    EXPECT_EQ(names_in(program.parent_path()), std::set<std::string>{"tarrydex"})
        << what << ": no temporary file";
    EXPECT_EQ(slurp(token_file()), "secret-token") << what;
  }

  fs::path cached_version() const { return sb_.home() / ".cache" / "tarrydex-cli" / "latest_version"; }
  fs::path token_file() const { return sb_.config_dir() / ".token"; }

  Sandbox sb_;
  fs::path releases_;
  ReferenceService service_;
};

TEST_F(Update, CheckAndJsonForNewerEqualAndOlder) {
  const fs::path program = install_copy(TARRYDEX_BIN);
  const std::string before = slurp(program);
  struct Case {
    const char* version;
    std::vector<std::string> args;
    const char* out;
  };
  const Case cases[] = {
      {"0.2.0",
       {"update", "--check"},
       "Update available: v0.1.10 → v0.2.0\nRun `tarrydex update` to install.\n"},
      {"v0.2.0",
       {"update", "--check"},
       "Update available: v0.1.10 → vv0.2.0\nRun `tarrydex update` to install.\n"},
      {"0.2.0",
       {"update", "--json"},
       "{\"current\":\"0.1.10\",\"latest\":\"0.2.0\",\"update_available\":true}\n"},
      {"0.2.0",
       {"update", "--json", "--check"},
       "{\"current\":\"0.1.10\",\"latest\":\"0.2.0\",\"update_available\":true}\n"},
      {"0.1.10", {"update", "--check"}, "Already up to date (v0.1.10).\n"},
      {"0.1.10", {"update"}, "Already up to date (v0.1.10).\n"},
      {"0.1.10",
       {"update", "--json"},
       "{\"current\":\"0.1.10\",\"latest\":\"0.1.10\",\"update_available\":false}\n"},
      {"0.1.9", {"update"}, "Already up to date (v0.1.10).\n"},
      {"0.1.9",
       {"update", "--json"},
       "{\"current\":\"0.1.10\",\"latest\":\"0.1.9\",\"update_available\":false}\n"},
  };
  for (const auto& c : cases) {
    publish_latest(std::string(R"({"version":")") + c.version + R"(","platforms":{}})");
    fs::remove_all(sb_.home() / ".cache");
    auto r = run_at(program, c.args);
    EXPECT_EQ(r.status, 0) << c.version << " " << c.args.back() << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.version << " " << c.args.back();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(slurp(cached_version()), c.version) << "remembered version, no line end";
  }
  EXPECT_EQ(slurp(program), before);

  // The release request: the right path, the user agent, never a token.
  spit(token_file(), "secret-token");
  ASSERT_EQ(run_at(program, {"update", "--check"}).status, 0);
  auto requests = service_.requests();
  ASSERT_FALSE(requests.empty());
  for (const auto& req : requests) {
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.path, "/api/cli/latest");
    EXPECT_EQ(header(req, "user-agent"), "tarrydex");
    EXPECT_EQ(req.headers.count("authorization"), 0u);
  }
}

TEST_F(Update, FailedChecksLeaveEverythingAsItWas) {
  const fs::path program = install_copy(TARRYDEX_BIN);
  ServiceOverride maintenance;
  maintenance.path = "/api/cli/latest";
  maintenance.status = 500;
  maintenance.body = "maintenance";
  ASSERT_TRUE(service_.override_next(maintenance));
  auto down = run_at(program, {"update", "--check"});
  EXPECT_EQ(down.status, 1);
  EXPECT_EQ(down.out, "");
  EXPECT_EQ(down.err, "Error: Update server returned 500 Internal Server Error: maintenance\n");
  EXPECT_FALSE(fs::exists(cached_version()));

  struct Case {
    const char* json;
    const char* cause_start;
  };
  const Case malformed[] = {
      {"<html>not json</html>", ""},
      {R"({"platforms":{}})", "missing field `version`"},
      {R"({"version":"0.2.0"})", "missing field `platforms`"},
      {R"({"version":"0.2.0","platforms":{"x86_64-unknown-linux-gnu":{"size_bytes":1}}})",
       "missing field `sha256`"},
      {R"({"version":"0.2.0","platforms":{"x86_64-unknown-linux-gnu":{"sha256":"ab"}}})",
       "missing field `size_bytes`"},
      {R"({"version":"0.2.0","platforms":{"x86_64-unknown-linux-gnu":{"sha256":"ab","size_bytes":-1}}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"version":"0.2.0","platforms":{"x86_64-unknown-linux-gnu":{"sha256":"ab","size_bytes":2.5}}})",
       "invalid type: floating point `2.5`, expected u64"},
      // Once read as 0.2.0, and offered.
      {R"({"version":"0.x.2","platforms":{}})", "invalid version `0.x.2`: `x` is not a number"},
  };
  for (const auto& c : malformed) {
    publish_latest(c.json);
    for (const char* flag : {"--check", "--json"}) {
      auto r = run_at(program, {"update", flag});
      EXPECT_EQ(r.status, 1) << c.json;
      EXPECT_EQ(r.out, "") << c.json;
      const std::string head =
          std::string("Error: Failed to parse release info\n\nCaused by:\n    ") + c.cause_start;
      EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
      EXPECT_FALSE(fs::exists(cached_version())) << c.json;
    }
  }

  // Nothing listening: the transport's failure under the context.
  Environment unreachable{{"TARRYDEX_API_URL", "http://localhost:1/api"}};
  auto r = run_at(program, {"update"}, unreachable);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Error: Failed to reach update server\n\nCaused by:\n    ", 0), 0u) << r.err;
  EXPECT_FALSE(fs::exists(cached_version()));
}

TEST_F(Update, EmptyPlatformsPassesTheCheckButCannotInstall) {
  const fs::path program = install_copy(TARRYDEX_BIN);
  const std::string before = slurp(program);
  publish_latest(R"({"version":"0.2.0","platforms":{}})");
  auto check = run_at(program, {"update", "--check"});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out, "Update available: v0.1.10 → v0.2.0\nRun `tarrydex update` to install.\n");

  auto install = run_at(program, {"update"});
  EXPECT_EQ(install.status, 1);
  EXPECT_EQ(install.out, "Update available: v0.1.10 → v0.2.0\n");
  EXPECT_EQ(install.err, "Error: No release available for x86_64-unknown-linux-gnu\n");
  EXPECT_EQ(slurp(cached_version()), "0.2.0");
  EXPECT_EQ(slurp(program), before);
  for (const auto& req : service_.requests()) EXPECT_EQ(req.path, "/api/cli/latest") << "nothing downloaded";
}

TEST_F(Update, InstallsTheArchiveMemberAndLogsOut) {
  // Through a symbolic link, as a package manager's bin directory would.
  const fs::path program = install_copy(TARRYDEX_BIN);
  const fs::path link = sb_.root() / "tarrydex-link";
  fs::create_symlink(program, link);
  // The new build: the program as 0.2.0 plus a marker, so it still runs.
  const std::string new_build = slurp(lean(TARRYDEX_NEXT_BIN)) + "\nnew build 0.2.0\n";
  publish("0.2.0", make_archive({{"README.md", "notes"}, {"bin/tarrydex", new_build}}));
  spit(token_file(), "secret-token");

  // The fault variable means nothing to the shipped program.
  auto r = run_at(link, {"update"}, {{"TARRYDEX_FAULT", "kill:mid-write"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Update available: v0.1.10 → v0.2.0\n"
            "Downloading v0.2.0 for x86_64-unknown-linux-gnu...\n"
            "Updated to v0.2.0. Please run `tarrydex login` to re-authenticate.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(slurp(program) == new_build) << "replaced byte for byte";
  struct stat st {};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(names_in(program.parent_path()), std::set<std::string>{"tarrydex"})
      << "no backup or temporary file";
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), program);
  EXPECT_FALSE(fs::exists(token_file()));

  auto downloads = service_.requests();
  ASSERT_FALSE(downloads.empty());
  EXPECT_EQ(downloads.back().path, "/api/cli/download/0.2.0/x86_64-unknown-linux-gnu");
  EXPECT_EQ(header(downloads.back(), "user-agent"), "tarrydex");
  EXPECT_EQ(downloads.back().headers.count("authorization"), 0u);

  // The new executable runs, and no one is logged in any more.
  EXPECT_EQ(run_at(program, {"--version"}).out, "tarrydex 0.2.0\n");
  auto next = run_at(program, {"list"});
  EXPECT_EQ(next.status, 1);
  EXPECT_EQ(next.out, "");
  EXPECT_EQ(next.err, "Error: Not logged in. Run `tarrydex login` first.\n");
}

// The total is the length the answer announces, whatever the release
// record said: once a record that understated the size gave a bar that
// read "13.8 KiB / 5 B".
TEST_F(Update, ProgressBarOnATerminal) {
  const std::string archive = make_archive({{"tarrydex", slurp(lean(TARRYDEX_NEXT_BIN)) + "\nnew\n"}});
  // A record may understate the size by up to half before the download is
  // cut off, so the short one here is two thirds of the truth.
  const std::uint64_t short_size = archive.size() * 2 / 3;
  for (const std::uint64_t record_size : {std::uint64_t{archive.size()}, short_size, std::uint64_t{0}}) {
    const fs::path program = install_copy(TARRYDEX_BIN);
    publish("0.2.0", archive, {}, record_size);
    PtyProcess pty({program.string(), "update"}, sb_.env);
    ASSERT_EQ(pty.wait_exit(std::chrono::seconds(60)), 0) << pty.output();
    // The last drawing of the bar: full, received and announced size alike.
    const std::string size = update::human_bytes(static_cast<double>(archive.size()));
    const std::string full = "\r\x1b[K[" + std::string(30, '#') + "] " + size + " / " + size + "  ";
    EXPECT_NE(pty.output().find(full), std::string::npos) << record_size << ": " << pty.output();
    const std::string understated = " / " + update::human_bytes(static_cast<double>(short_size)) + " ";
    EXPECT_EQ(pty.output().find(understated), std::string::npos) << pty.output();
    EXPECT_NE(pty.output().find("Updated to v0.2.0."), std::string::npos);
  }
}

// Also: a digest written in upper-case hex is the same digest.
TEST_F(Update, CliNamedMemberAndPrefixedVersion) {
  const fs::path program = install_copy(TARRYDEX_BIN);
  const std::string new_build = slurp(lean(TARRYDEX_NEXT_BIN)) + "\ncli build\n";
  const std::string archive = make_archive({{"tarrydex-cli", new_build}, {"other/tarrydex", "second"}});
  std::string upper = sha256(archive);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  publish("v0.2.0", archive, upper);
  auto r = run_at(program, {"update"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Update available: v0.1.10 → vv0.2.0\n"
            "Downloading vv0.2.0 for x86_64-unknown-linux-gnu...\n"
            "Updated to vv0.2.0. Please run `tarrydex login` to re-authenticate.\n");
  EXPECT_TRUE(slurp(program) == new_build);
  EXPECT_EQ(service_.requests().back().path, "/api/cli/download/v0.2.0/x86_64-unknown-linux-gnu");
}

TEST_F(Update, RejectedDownloadsLeaveTheProgramUntouched) {
  const fs::path program = install_copy(TARRYDEX_BIN);
  const std::string before = slurp(program);
  spit(token_file(), "secret-token");
  // A release that would install: the digest alone rejects it.
  const std::string good = make_archive({{"bin/tarrydex", slurp(lean(TARRYDEX_NEXT_BIN)) + "\nnew build\n"}});
  std::string corrupt = good;
  for (std::size_t i = 12; i < corrupt.size() - 8; ++i) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
  const std::string wrong(64, '0');

  struct Case {
    const char* what;
    std::string archive;
    std::string digest;  // empty: the archive's own
    std::string err_start;
  };
  const Case cases[] = {
      {"wrong digest", good, wrong,
       "Error: SHA256 mismatch: expected " + wrong + ", got " + sha256(good) +
           ". Download may be corrupted.\n"},
      {"no matching member", make_archive({{"README", "x"}, {"bin/tarrydex.exe", "y"}}), "",
       "Error: Binary not found in downloaded archive\n"},
      {"only Tarrydex", make_archive({{"Tarrydex", "capital"}}), "",
       "Error: Binary not found in downloaded archive\n"},
      {"corrupt gzip", corrupt, "", "Error: Failed to read tar entry\n\nCaused by:\n    "},
  };
  for (const auto& c : cases) {
    publish("0.2.0", c.archive, c.digest);
    auto r = run_at(program, {"update"});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out,
              "Update available: v0.1.10 → v0.2.0\nDownloading v0.2.0 for x86_64-unknown-linux-gnu...\n")
        << c.what;
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << c.what << ": " << r.err;
    EXPECT_TRUE(slurp(program) == before) << c.what;
    EXPECT_EQ(names_in(program.parent_path()), std::set<std::string>{"tarrydex"}) << c.what;
    EXPECT_EQ(slurp(token_file()), "secret-token") << c.what;
  }

  // A release record without its file: the service's 404 and its body.
  publish_latest(R"({"version":"0.3.0","platforms":{"x86_64-unknown-linux-gnu":{"sha256":")" + sha256(good) +
                 R"(","size_bytes":1}}})");
  auto missing = run_at(program, {"update"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.rfind("Error: Download failed (404 Not Found): ", 0), 0u) << missing.err;

  ServiceOverride broken;
  broken.path = "/api/cli/download/0.3.0/x86_64-unknown-linux-gnu";
  broken.status = 503;
  broken.body = "try later";
  ASSERT_TRUE(service_.override_next(broken));
  auto unavailable = run_at(program, {"update"});
  EXPECT_EQ(unavailable.err, "Error: Download failed (503 Service Unavailable): try later\n");
  EXPECT_TRUE(slurp(program) == before);
  EXPECT_EQ(names_in(program.parent_path()), std::set<std::string>{"tarrydex"});
}

// Releases that pass the digest but whose executable would leave the user
// without a program that starts, or would fill memory or disk first.
TEST_F(Update, UnusableExecutablesAreRefusedBeforeTheProgramIsTouched) {
  const fs::path program = install_copy(TARRYDEX_BIN);
  const std::string before = slurp(program);
  // The program's first 64 KiB, whole or with one field of its ELF header
  // changed: enough for the checks, and cheap to pack.
  const std::string head = before.substr(0, 64 * 1024);
  auto patched = [&head](std::size_t at, char value) {
    std::string bytes = head;
    bytes[at] = value;
    return bytes;
  };
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  constexpr std::uint64_t kCap = std::uint64_t{256} << 20;
  const std::string not_elf = "Error: Release binary is not an x86-64 ELF executable\n";
  const std::string too_large = "Error: Release binary is larger than 256 MiB\n";

  struct Case {
    const char* what;
    std::string archive;
    std::string err;
  };
  const Case cases[] = {
      {"empty member", make_archive({{"bin/tarrydex", ""}}), "Error: Release binary is empty\n"},
      {"a few bytes of text", make_archive({{"bin/tarrydex", "#!/bin/sh\necho hello\n"}}), not_elf},
      {"ELF magic alone", make_archive({{"tarrydex", std::string("\x7f") + "ELF"}}), not_elf},
      {"ELF header for aarch64", make_archive({{"tarrydex", patched(18, static_cast<char>(183))}}), not_elf},
      {"ELF header of an object file", make_archive({{"tarrydex", patched(16, 1)}}), not_elf},
      {"1 GiB of zeros", zero_padded_release("", kGiB), too_large},
      {"program head, zeros to 256 MiB + 1", zero_padded_release(head, kCap + 1), too_large},
      {"sparse 1 GiB after a program head", make_archive({{"tarrydex", head}}, kGiB), too_large},
  };
  for (const auto& c : cases) {
    // Each case starts from the old program and a login, whatever the one before did.
    install_copy(TARRYDEX_BIN);
    spit(token_file(), "secret-token");
    publish("0.2.0", c.archive);
    expect_refused(run_at(program, {"update"}), program, before, c.err, c.what);
  }
  // Reading a gigabyte member whole would take a gigabyte.
  EXPECT_LT(max_child_rss_kib(), 512 * 1024);
}

// An update killed part-way leaves its temporary file; the next one clears
// such leftovers, and only those, before it writes.
TEST_F(Update, NextUpdateClearsLeftoversOfAKilledOne) {
  const std::string new_build = slurp(lean(TARRYDEX_NEXT_BIN)) + "\nnew build\n";
  publish("0.2.0", make_archive({{"bin/tarrydex", new_build}}));
  const fs::path program = install_copy(TARRYDEX_FAULTS_BIN);
  const fs::path dir = program.parent_path();
  auto killed = run_at(program, {"update"}, {{"TARRYDEX_FAULT", "kill:mid-write"}});
  ASSERT_EQ(killed.signal, SIGKILL) << killed.err;
  std::set<std::string> temps;
  for (const auto& name : names_in(dir)) {
    if (name.rfind(".tarrydex-update-", 0) == 0) temps.insert(name);
  }
  ASSERT_EQ(temps.size(), 1u);
  EXPECT_EQ(temps.begin()->size(), 23u) << *temps.begin();

  // One more leftover, and look-alikes that are not the update's to remove.
  const fs::path outside = sb_.root() / "precious";
  spit(outside, "keep me");
  spit(dir / ".tarrydex-update-Ab12Cd", "stale");
  fs::create_symlink(outside, dir / ".tarrydex-update-link01");
  fs::create_directory(dir / ".tarrydex-update-dir001");
  spit(dir / ".tarrydex-update-abc", "too short");
  spit(dir / ".tarrydex-update-abcdefg", "too long");
  spit(dir / "tarrydex-update-Xy12Zw", "no leading dot");

  auto r = run_at(program, {"update"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(slurp(program) == new_build);
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"tarrydex", ".tarrydex-update-link01",
                                                  ".tarrydex-update-dir001", ".tarrydex-update-abc",
                                                  ".tarrydex-update-abcdefg", "tarrydex-update-Xy12Zw"}));
  EXPECT_TRUE(fs::is_symlink(dir / ".tarrydex-update-link01"));
  EXPECT_EQ(slurp(outside), "keep me");
}

// The fault points act only in the tarrydex-faults test build: the shipped
// program never even names their variable.
TEST_F(Update, OnlyTheTestBuildKnowsTheFaultVariable) {
  EXPECT_EQ(slurp(TARRYDEX_BIN).find("TARRYDEX_FAULT"), std::string::npos);
  EXPECT_NE(slurp(TARRYDEX_FAULTS_BIN).find("TARRYDEX_FAULT"), std::string::npos);
}

TEST_F(Update, FailedStepsKeepTheOldExecutable) {
  const std::string new_build = slurp(lean(TARRYDEX_NEXT_BIN)) + "\nnew build\n";
  publish("0.2.0", make_archive({{"bin/tarrydex", new_build}}));
  struct Case {
    const char* fault;
    const char* err;
  };
  const Case cases[] = {
      {"fail:write", "Error: Failed to write new binary: No space left on device (os error 28)\n"},
      {"fail:fsync", "Error: Failed to write new binary: No space left on device (os error 28)\n"},
      {"fail:rename", "Error: Failed to write new binary: No space left on device (os error 28)\n"},
      {"fail:backup",
       "Error: Failed to back up current binary\n\nCaused by:\n    No space left on device (os error 28)\n"},
      {"fail:chmod", "Error: No space left on device (os error 28)\n"},
  };
  for (const auto& c : cases) {
    const fs::path program = install_copy(TARRYDEX_FAULTS_BIN);
    const std::string before = slurp(program);
    spit(token_file(), "secret-token");
    auto r = run_at(program, {"update"}, {{"TARRYDEX_FAULT", c.fault}});
    EXPECT_EQ(r.status, 1) << c.fault;
    EXPECT_EQ(r.err, c.err) << c.fault;
    EXPECT_TRUE(slurp(program) == before) << c.fault;
    EXPECT_EQ(names_in(program.parent_path()), std::set<std::string>{"tarrydex"}) << c.fault;
    EXPECT_EQ(slurp(token_file()), "secret-token") << c.fault;
  }
}

TEST_F(Update, KilledMidReplacementLeavesAWholeExecutable) {
  const std::string new_build = slurp(lean(TARRYDEX_NEXT_BIN)) + "\nnew build\n";
  publish("0.2.0", make_archive({{"bin/tarrydex", new_build}}));
  struct Case {
    const char* step;
    bool replaced;
  };
  const Case cases[] = {
      {"after-backup", false}, {"after-temp-create", false}, {"mid-write", false},
      {"after-fsync", false},  {"before-rename", false},     {"after-rename", true},
  };
  for (const auto& c : cases) {
    const fs::path program = install_copy(TARRYDEX_FAULTS_BIN);
    const std::string before = slurp(program);
    auto r = run_at(program, {"update"}, {{"TARRYDEX_FAULT", std::string("kill:") + c.step}});
    EXPECT_EQ(r.signal, SIGKILL) << c.step << ": " << r.err;
    EXPECT_TRUE(slurp(program) == (c.replaced ? new_build : before)) << c.step;
    // Whatever is at the path is a complete program that starts.
    auto version = run_at(program, {"--version"});
    EXPECT_EQ(version.status, 0) << c.step;
    EXPECT_EQ(version.out, c.replaced ? "tarrydex 0.2.0\n" : "tarrydex 0.1.10\n") << c.step;
    for (const auto& e : fs::directory_iterator(program.parent_path())) fs::remove(e.path());
  }
}

// A release that passes every check on its bytes but does not start as the
// offered version: refused with the program and the login as they were.
TEST_F(Update, ANewExecutableThatDoesNotRunHereIsRefused) {
  const fs::path program = install_copy(TARRYDEX_BIN);
  const std::string before = slurp(program);
  spit(token_file(), "secret-token");
  const std::string refused = "Error: the downloaded program does not run here: ";
  struct Case {
    const char* action;
    std::string err;
  };
  const Case cases[] = {
      {"exit:1", refused + "`--version` ended with status 1: stand-in failed\n"},
      {"print:tarrydex 0.1.10", refused + "`--version` printed `tarrydex 0.1.10`, not `tarrydex 0.2.0`\n"},
  };
  for (const auto& c : cases) {
    publish("0.2.0",
            make_archive({{"tarrydex", slurp(TARRYDEX_STAND_IN_BIN) + "\n#stand-in:" + c.action + "\n"}}));
    auto r = run_at(program, {"update"});
    EXPECT_EQ(r.status, 1) << c.action;
    EXPECT_EQ(r.err, c.err) << c.action;
    EXPECT_TRUE(slurp(program) == before) << c.action;
    EXPECT_EQ(names_in(program.parent_path()), std::set<std::string>{"tarrydex"}) << c.action;
    EXPECT_EQ(slurp(token_file()), "secret-token") << c.action;
  }
}

// A release is run only once the project's key is known to have signed it:
// whoever answers for the server could have made the record and the
// archive agree. Each release here leaves a marker file when it is run.
TEST_F(Update, OnlyAReleaseSignedByABuiltInKeyIsEverRun) {
  const fs::path program = install_copy(TARRYDEX_BIN);
  const std::string before = slurp(program);
  const fs::path marker = sb_.root() / "the-release-ran";
  const std::string release =
      slurp(TARRYDEX_STAND_IN_BIN) + "\n#stand-in:mark:" + marker.string() + "|tarrydex 0.2.0\n";
  const std::string archive = make_archive({{"tarrydex", release}});
  const std::string digest = sha256(archive);
  const ReleaseKey& project = ReleaseKey::trusted();
  const ReleaseKey stranger = ReleaseKey::generate();
  std::string flipped = project.sign_release("0.2.0", kPlatform, digest);
  flipped[20] = flipped[20] == 'A' ? 'B' : 'A';
  const std::string refused =
      "Error: the release is not signed by a key this program trusts\n\nCaused by:\n    ";
  const std::string nobody =
      refused + "no built-in key made this signature for this version, platform and digest\n";

  struct Case {
    const char* what;
    std::optional<std::string> signature;
    std::string err;
  };
  const Case cases[] = {
      {"no signature", std::nullopt, refused + "the release record has no signature for this platform\n"},
      {"not a signature", std::string("c2lnbmVk"), refused + "the signature is not 64 bytes of base64\n"},
      {"one character changed", flipped, nobody},
      {"another key", stranger.sign_release("0.2.0", kPlatform, digest), nobody},
      {"made for 0.3.0", project.sign_release("0.3.0", kPlatform, digest), nobody},
      {"made for aarch64", project.sign_release("0.2.0", "aarch64-unknown-linux-gnu", digest), nobody},
      {"made for another archive", project.sign_release("0.2.0", kPlatform, std::string(64, 'a')), nobody},
  };
  for (const auto& c : cases) {
    spit(token_file(), "secret-token");
    publish_with("0.2.0", archive, digest, c.signature);
    expect_refused(run_at(program, {"update"}), program, before, c.err, c.what);
    EXPECT_FALSE(fs::exists(marker)) << c.what << ": the release ran";
  }

  // The check still offers an unsigned release, and says what the install
  // would do with it; a signed one needs no note.
  publish_with("0.2.0", archive, digest, std::nullopt);
  auto check = run_at(program, {"update", "--check"});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out, "Update available: v0.1.10 → v0.2.0\nRun `tarrydex update` to install.\n");
  EXPECT_EQ(
      check.err,
      "Note: the release record's entry for x86_64-unknown-linux-gnu has no signature; `tarrydex update` "
      "will refuse it.\n");
  publish("0.2.0", archive);
  check = run_at(program, {"update", "--check"});
  EXPECT_EQ(check.err, "");

  // The same release signed: it is run (the marker) and installed.
  auto r = run_at(program, {"update"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_TRUE(slurp(program) == release);
  EXPECT_FALSE(fs::exists(token_file()));
}

// Two updates of one program at once: the second is turned away while the
// first runs, rather than clearing the first one's half-written file as a
// leftover; the first then finishes.
TEST_F(Update, ASecondUpdateWaitsItsTurn) {
  const std::string new_build = slurp(lean(TARRYDEX_NEXT_BIN)) + "\nnew build\n";
  publish("0.2.0", make_archive({{"bin/tarrydex", new_build}}));
  const fs::path program = install_copy(TARRYDEX_FAULTS_BIN);
  const fs::path dir = program.parent_path();
  Environment env = sb_.env;
  env["TARRYDEX_FAULT"] = "stop:mid-write";
  PtyProcess first({program.string(), "update"}, env);
  // Stopped half-way through writing the new executable.
  const std::string stat_path = "/proc/" + std::to_string(first.pid()) + "/stat";
  bool stopped = false;
  for (int i = 0; i < 3000 && !stopped; ++i) {
    const std::string stat = slurp(stat_path);
    const auto state = stat.find(") ");
    stopped = state != std::string::npos && stat.at(state + 2) == 'T';
    if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(stopped) << first.output();
  std::set<std::string> live;
  for (const auto& name : names_in(dir)) {
    if (name.rfind(".tarrydex-update-", 0) == 0 && name != ".tarrydex-update.lock") live.insert(name);
  }
  ASSERT_EQ(live.size(), 1u);

  auto second = run_at(program, {"update"});
  EXPECT_EQ(second.status, 1) << second.err;
  EXPECT_EQ(second.out, "Update available: v0.1.10 → v0.2.0\n");
  EXPECT_EQ(second.err, "Error: Another update of the program in " + dir.string() + " is running\n");
  EXPECT_TRUE(fs::exists(dir / *live.begin())) << "the first update's file is still there";

  first.kill(SIGCONT);
  EXPECT_EQ(first.wait_exit(std::chrono::seconds(60)), 0) << first.output();
  EXPECT_NE(first.output().find("Updated to v0.2.0."), std::string::npos) << first.output();
  EXPECT_TRUE(slurp(program) == new_build);
  EXPECT_EQ(names_in(dir), std::set<std::string>{"tarrydex"});
}

}  // namespace
}  // namespace tarrydex::testing
