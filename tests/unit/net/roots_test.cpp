// The roots built into the program: exactly Mozilla's list as the
// ca-certificates package installs it, and nothing the machine trusts
// besides (a private CA, the environment's certificate settings).
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "net/ca_bundle.hpp"
#include "net/curl_transport.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"
#include "support/scripted_server.hpp"

namespace tarrydex {
namespace {

namespace fs = std::filesystem;

struct Parsed {
  std::set<std::string> fingerprints;  // SHA-256 of each certificate's DER, in hex
  std::size_t certificates = 0;
};

// Every certificate of a PEM text, read with OpenSSL's own parser.
Parsed parse_pem(std::string_view pem) {
  Parsed out;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    X509_digest(cert, EVP_sha256(), md, &len);
    std::string hex;
    static constexpr char kDigits[] = "0123456789abcdef";
    for (unsigned i = 0; i < len; ++i) {
      hex += kDigits[md[i] >> 4];
      hex += kDigits[md[i] & 0xf];
    }
    out.fingerprints.insert(hex);
    ++out.certificates;
    X509_free(cert);
  }
  BIO_free(bio);
  return out;
}

std::size_t count_begin_lines(std::string_view pem) {
  std::size_t n = 0;
  for (auto at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string_view::npos;
       at = pem.find("-----BEGIN CERTIFICATE-----", at + 1)) {
    ++n;
  }
  return n;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(BuiltInRoots, AreExactlyTheMozillaFolderCertificateForCertificate) {
  const std::string_view bundle = net::builtin_root_certificates();
  const Parsed builtin = parse_pem(bundle);
  // Every BEGIN line parsed: no certificate lost to a bad join of the files.
  EXPECT_EQ(builtin.certificates, count_begin_lines(bundle));
  EXPECT_EQ(builtin.fingerprints.size(), builtin.certificates) << "a root is built in twice";

  // Read every file of the folder, whatever its name, one certificate each.
  std::set<std::string> folder;
  for (const auto& entry : fs::directory_iterator(TARRYDEX_CA_DIR)) {
    if (!entry.is_regular_file()) continue;
    const Parsed one = parse_pem(slurp(entry.path()));
    ASSERT_EQ(one.certificates, 1u) << entry.path();
    folder.insert(*one.fingerprints.begin());
  }
  ASSERT_GT(folder.size(), 100u) << "Mozilla's list has well over a hundred roots";

  std::string only_builtin, only_folder;
  for (const auto& f : builtin.fingerprints)
    if (!folder.count(f)) only_builtin += "\n  " + f;
  for (const auto& f : folder)
    if (!builtin.fingerprints.count(f)) only_folder += "\n  " + f;
  EXPECT_TRUE(only_builtin.empty()) << "built in, but not in " << TARRYDEX_CA_DIR << ":" << only_builtin;
  EXPECT_TRUE(only_folder.empty()) << "in " << TARRYDEX_CA_DIR << ", but not built in:" << only_folder;
}

// A CA of our own and a server certificate for 127.0.0.1 that it signed.
struct PrivateCa {
  fs::path dir;
  std::string ca, leaf, key;

  PrivateCa() : dir(fs::temp_directory_path() / ("tarrydex-roots-" + std::to_string(::getpid()))) {
    fs::create_directories(dir);
    ca = (dir / "ca.pem").string();
    leaf = (dir / "leaf.pem").string();
    key = (dir / "leaf.key").string();
    const std::string ca_key = (dir / "ca.key").string(), csr = (dir / "leaf.csr").string();
    const std::string ext = (dir / "leaf.ext").string();
    std::ofstream(ext) << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
    openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca, "-days", "1",
             "-subj", "/CN=tarrydex private test root", "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=localhost"});
    openssl({"x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", leaf,
             "-days", "1", "-extfile", ext});
  }
  ~PrivateCa() { fs::remove_all(dir); }

  static void openssl(const std::vector<std::string>& args) {
    std::vector<std::string> command{"/usr/bin/openssl"};
    command.insert(command.end(), args.begin(), args.end());
    auto r = testing::run_process(command, testing::current_environment());
    if (r.status != 0) throw std::runtime_error("openssl failed: " + r.err);
  }
};

Result<net::Response> fetch(const std::string& url) {
  auto transport = net::CurlTransport::create();
  if (!transport.ok()) return std::move(transport).error();
  net::Policy policy;
  policy.connect_timeout = std::chrono::seconds(10);
  policy.total_timeout = std::chrono::seconds(20);
  net::Request request;
  request.method = "GET";
  request.url = url;
  return transport->send(request, policy);
}

TEST(BuiltInRoots, ServerWhoseChainEndsInAPrivateCaIsRefused) {
  PrivateCa pki;
  testing::ScriptedServer server(
      [](const httplib::Request&, httplib::Response& res) { res.set_content("served", "text/plain"); },
      pki.leaf, pki.key);
  const std::string url = "https://localhost:" + std::to_string(server.port()) + "/api/ideas";

  // The chain itself is sound: a client that trusts the private CA gets the answer.
  auto control = testing::run_process(
      {"/usr/bin/curl", "--silent", "--show-error", "--noproxy", "*", "--cacert", pki.ca, url},
      testing::current_environment());
  ASSERT_EQ(control.status, 0) << control.err;
  ASSERT_EQ(control.out, "served");
  ASSERT_EQ(server.requests().size(), 1u);

  auto refused = fetch(url);
  ASSERT_FALSE(refused.ok()) << "status " << refused->status;
  EXPECT_NE(refused.error().message().find("certificate"), std::string::npos) << refused.error().message();

  // The settings through which OpenSSL and curl tools take a machine's or
  // user's certificate store are not consulted either.
  {
    testing::ScopedEnv env;
    env.set("SSL_CERT_FILE", pki.ca);
    env.set("SSL_CERT_DIR", pki.dir.string());
    env.set("CURL_CA_BUNDLE", pki.ca);
    auto still = fetch(url);
    ASSERT_FALSE(still.ok()) << "status " << still->status;
    EXPECT_NE(still.error().message().find("certificate"), std::string::npos) << still.error().message();
  }
  EXPECT_EQ(server.requests().size(), 1u) << "a refused connection must send no request";
}

}  // namespace
}  // namespace tarrydex
