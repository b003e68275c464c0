// A context for running commands and the application in-process: a fake
// transport (or, when asked, the real one), standard output and error
// captured in temporary files with the terminal and colour facts a case
// wants, a token store that uses only the file, configuration and cache
// homes in a temporary directory, scripted prompt answers and a fixed clock.
#pragma once

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "context/context.hpp"
#include "net/curl_transport.hpp"
#include "net/fake_transport.hpp"

namespace tarrydex::testing {

// Answers the login prompts from a queue; an empty queue is the end of
// input.
class ScriptedPrompter final : public auth::Prompter {
 public:
  std::deque<std::string> lines;
  std::deque<std::string> passwords;
  std::vector<std::string> asked;  // every prompt text, in order
  Result<std::string> line(std::string_view label) override;
  Result<std::string> password(std::string_view prompt) override;
};

struct TestContextOptions {
  std::string base_url = "https://svc.test/api";
  // Use libcurl (for tests against a scripted server on loopback).
  bool real_transport = false;
  bool out_is_terminal = false;
  bool colors = false;
  // Standard error's colours, when they differ from standard output's.
  std::optional<bool> err_colors = std::nullopt;
};

class TestContext {
 public:
  explicit TestContext(TestContextOptions options = {});
  // Virtual: tests hold a context that carries its own service through a
  // pointer to this base.
  virtual ~TestContext();
  TestContext(const TestContext&) = delete;
  TestContext& operator=(const TestContext&) = delete;

  Context& ctx() { return *ctx_; }
  net::FakeTransport& transport() { return fake_; }
  ScriptedPrompter& prompter() { return prompter_; }
  auth::TokenStore& tokens() { return tokens_; }

  // Everything written so far to standard output / standard error.
  std::string out_text() const;
  std::string err_text() const;
  // Forgets what was written so far.
  void clear_output();
  // Sets what "standard input" holds.
  void set_input(const std::string& text);

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path config_dir() const { return root_ / "config" / "tarrydex-cli"; }
  std::filesystem::path cache_dir() const { return root_ / "cache" / "tarrydex-cli"; }
  std::filesystem::path token_file() const { return config_dir() / ".token"; }

  // The wall clock the context reads; the monotonic clock moves with it.
  std::chrono::system_clock::time_point now;
  void advance(std::chrono::milliseconds by) { now += by; }
  // A URL under the base URL: url("/ideas").
  std::string url(const std::string& path) const { return base_url_ + path; }

 private:
  std::filesystem::path root_;
  std::string base_url_;
  std::FILE* out_file_ = nullptr;
  std::FILE* err_file_ = nullptr;
  std::FILE* in_file_ = nullptr;
  Output out_;
  auth::KeyringTokenStore tokens_;
  ScriptedPrompter prompter_;
  net::FakeTransport fake_;
  std::optional<net::CurlTransport> real_;
  std::optional<Context> ctx_;
};

}  // namespace tarrydex::testing
