/*
 * Assembles a command context whose streams, network, prompts, directories and time are under the
 * test's control. Temporary files stand in for the standard streams: contents() reads the output
 * back and set_input() supplies the input. The clock functions read now at each call, so advance()
 * takes effect at once. ctx_ is built last from the other members and destroyed first.
 */
#include "support/test_context.hpp"

#include <date/date.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

namespace tarrydex::testing {
namespace {

std::filesystem::path make_root() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tarrydex-ctx-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

std::string contents(std::FILE* f) {
  std::fflush(f);
  std::string text;
  // ftell gives the length because the position is at the end, where writes leave it and where the
  // seek below puts it back for the next write.
  const long end = std::ftell(f);
  std::rewind(f);
  text.resize(static_cast<std::size_t>(end));
  // A short read gives an empty string, not a partly filled one.
  if (end > 0 && std::fread(text.data(), 1, text.size(), f) != text.size()) text.clear();
  std::fseek(f, 0, SEEK_END);
  return text;
}

void truncate(std::FILE* f) {
  std::fflush(f);
  // Without the rewind the next write would land at the old offset and leave a gap of zero bytes
  // before it.
  if (::ftruncate(::fileno(f), 0) == 0) std::rewind(f);
}

}  // namespace

Result<std::string> ScriptedPrompter::line(std::string_view label) {
  // The prompt is recorded before the queue is checked, so one that finds no answer still appears
  // in asked.
  asked.emplace_back(label);
  if (lines.empty()) return Error("unexpected end of input").context("Failed to read the e-mail address");
  std::string s = std::move(lines.front());
  lines.pop_front();
  return s;
}

Result<std::string> ScriptedPrompter::password(std::string_view prompt) {
  asked.emplace_back(prompt);
  if (passwords.empty()) return Error("unexpected end of input").context("Failed to read the password");
  std::string s = std::move(passwords.front());
  passwords.pop_front();
  return s;
}

TestContext::TestContext(TestContextOptions options)
    : now(date::sys_days{date::year{2025} / 3 / 10} + std::chrono::hours{12}),
      root_(make_root()),
      base_url_(options.base_url),
      out_file_(std::tmpfile()),
      err_file_(std::tmpfile()),
      in_file_(std::tmpfile()),
      out_(out_file_, err_file_, options.colors, options.out_is_terminal, options.err_colors),
      tokens_(root_ / "config", /*use_keyring=*/false) {
  if (options.real_transport) real_.emplace(std::move(net::CurlTransport::create()).value());
  // The cast gives both branches the common base type, so transport refers to a member and not to
  // a copy.
  net::Transport& transport = real_ ? static_cast<net::Transport&>(*real_) : fake_;
  Dirs dirs{root_ / "home", root_ / "config", root_ / "cache"};
  ctx_.emplace(Context{out_, tokens_, prompter_, transport, options.base_url, dirs});
  const auto start = std::chrono::steady_clock::now();
  const auto wall_start = now;
  ctx_->clock.now = [this] { return now; };
  // Moves by the same amount as the wall clock: advancing by 1500 ms adds 1500 ms to both, and
  // without an advance both stand still.
  ctx_->clock.monotonic = [this, start, wall_start] { return start + (now - wall_start); };
  ctx_->in = in_file_;
}

TestContext::~TestContext() {
  // The context holds in_file_ as its input, so it goes before the files are closed.
  ctx_.reset();
  std::fclose(out_file_);
  std::fclose(err_file_);
  std::fclose(in_file_);
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::string TestContext::out_text() const { return contents(out_file_); }
std::string TestContext::err_text() const { return contents(err_file_); }

void TestContext::clear_output() {
  truncate(out_file_);
  truncate(err_file_);
}

void TestContext::set_input(const std::string& text) {
  // Old input is dropped first, so a shorter text leaves no tail of the previous one; the final
  // rewind makes reading start at the first byte.
  truncate(in_file_);
  std::fwrite(text.data(), 1, text.size(), in_file_);
  std::fflush(in_file_);
  std::rewind(in_file_);
}

}  // namespace tarrydex::testing
