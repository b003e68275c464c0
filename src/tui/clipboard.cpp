/*
 * Offers a text to clipboard programs one after another and, when none takes it, writes it as an
 * escape sequence through the terminal callback. The environment held by the clipboard object
 * decides which programs are tried. Each run has its own deadline, which covers feeding the input
 * as well as waiting for the exit, and the caller is blocked meanwhile. From the spawn on, a guard
 * object owns the process, so an early return also kills and reaps it.
 */
#include "tui/clipboard.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "core/fd.hpp"

extern char** environ;

namespace tarrydex::tui {
namespace {

using Clock = std::chrono::steady_clock;

// SIGPIPE would end the program when a tool exits before reading all of its
// input; while this is alive a write to such a pipe fails with EPIPE instead.
class IgnoreSigpipe {
 public:
  // The disposition belongs to the whole process, so other threads ignore SIGPIPE too while the
  // guard lives; `old_` keeps what the destructor puts back.
  IgnoreSigpipe() {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ::sigaction(SIGPIPE, &ign, &old_);
  }
  IgnoreSigpipe(const IgnoreSigpipe&) = delete;
  IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;
  ~IgnoreSigpipe() { ::sigaction(SIGPIPE, &old_, nullptr); }

 private:
  struct sigaction old_ {};
};

// A variable that is set but empty counts as unset, so an empty DISPLAY adds no X11 tool.
std::optional<std::string> env_var(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// Kills the child by its pid unless it was reaped.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      // Without this wait the killed child would stay a zombie; a signal that interrupts the wait
      // only restarts it.
      int st = 0;
      while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
      }
    }
  }
  // The exit status once it ended by the deadline; none on time-out.
  std::optional<int> wait_until(Clock::time_point deadline) {
    // Asks every 2 ms without blocking. The child is checked before the clock, so one that has
    // already ended yields its status even when the deadline has passed.
    for (;;) {
      int st = 0;
      pid_t r = ::waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        // Once reaped, the pid may be reused by another process, so the destructor must not signal
        // it.
        pid_ = -1;
        // Death by a signal becomes 128 plus its number, as in shells: SIGTERM (15) gives 143,
        // which the caller sees as a failure.
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
      }
      if (r < 0 && errno != EINTR) {
        pid_ = -1;
        return -1;
      }
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

 private:
  pid_t pid_;
};

}  // namespace

ClipboardEnvironment ClipboardEnvironment::from_process() {
  return {env_var("WAYLAND_DISPLAY"), env_var("DISPLAY")};
}

std::string osc52_sequence(std::string_view text) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "\x1b]52;c;";
  // Four characters for each started group of three bytes, plus the final BEL: 4 bytes need (4 +
  // 2) / 3 * 4 = 8, and 1 more.
  out.reserve(out.size() + (text.size() + 2) / 3 * 4 + 1);
  std::size_t i = 0;
  for (; i + 3 <= text.size(); i += 3) {
    // Three bytes make 24 bits, read as four 6-bit indices: "Man" is 0x4D616E, so 19, 22, 5, 46,
    // which is "TWFu".
    const auto n = (std::uint32_t{static_cast<unsigned char>(text[i])} << 16) |
                   (std::uint32_t{static_cast<unsigned char>(text[i + 1])} << 8) |
                   std::uint32_t{static_cast<unsigned char>(text[i + 2])};
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One or two bytes left over are padded to four characters: "Hi" gives 18, 6, 36 and one '=', so
  // "SGk=".
  if (std::size_t rest = text.size() - i; rest > 0) {
    std::uint32_t n = std::uint32_t{static_cast<unsigned char>(text[i])} << 16;
    if (rest == 2) n |= std::uint32_t{static_cast<unsigned char>(text[i + 1])} << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  out += '\x07';
  return out;
}

Status run_tool(const std::vector<std::string>& argv, std::string_view input,
                std::chrono::milliseconds timeout) {
  if (argv.empty()) return Error("no command");
  const auto deadline = Clock::now() + timeout;
  int p[2];
  // Close-on-exec keeps both ends out of the tool, which would never see the end of its input if
  // it held the write end; the copy made on descriptor 0 below lacks the flag.
  if (::pipe2(p, O_CLOEXEC) != 0) return Error(os_error_text(errno)).context("cannot make a pipe");
  FileDescriptor read_end(p[0]), write_end(p[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, read_end.get(), 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The tool (and whatever it leaves running) gets no other descriptor of
  // ours, the terminal least of all.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, hence `rc` and not errno.
  if (rc != 0) return Error(os_error_text(rc)).context(fmt::format("cannot start {}", argv[0]));
  // Our read end is closed next: while it stayed open, writing to a tool that has exited would not
  // fail with EPIPE.
  Child child(pid);
  (void)read_end.close();

  {
    // Installed only after the spawn, because an ignored signal stays ignored across exec and the
    // tool would inherit that.
    IgnoreSigpipe guard;
    ::fcntl(write_end.get(), F_SETFL, O_NONBLOCK);
    std::size_t done = 0;
    while (done < input.size()) {
      // The time left is worked out anew on each turn, since a large text takes several partial
      // writes; the non-blocking pipe keeps a tool that stops reading from holding us past the
      // deadline.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return Error(fmt::format("{} did not finish in time", argv[0]));
      pollfd pfd{write_end.get(), POLLOUT, 0};
      if (::poll(&pfd, 1, static_cast<int>(left)) < 0 && errno != EINTR) return Error(os_error_text(errno));
      ssize_t n = ::write(write_end.get(), input.data() + done, input.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        return Error(os_error_text(errno)).context(fmt::format("cannot write to {}", argv[0]));
      }
    }
    (void)write_end.close();  // the end of the input
  }
  auto status = child.wait_until(deadline);
  if (!status) return Error(fmt::format("{} did not finish in time", argv[0]));
  if (*status != 0) return Error(fmt::format("{} failed with status {}", argv[0], *status));
  return {};
}

SystemClipboard::SystemClipboard(TerminalWriter terminal, ClipboardEnvironment env,
                                 std::chrono::milliseconds timeout)
    : terminal_(std::move(terminal)), env_(std::move(env)), timeout_(timeout) {}

std::vector<std::vector<std::string>> SystemClipboard::tools_for(const ClipboardEnvironment& env) {
  std::vector<std::vector<std::string>> tools;
  if (env.wayland_display) tools.push_back({"wl-copy"});
  if (env.display) {
    tools.push_back({"xclip", "-selection", "clipboard"});
    tools.push_back({"xsel", "--clipboard", "--input"});
  }
  return tools;
}

Result<Delivery> SystemClipboard::set_text(const std::string& text) {
  Error last("no clipboard is available");
  for (const auto& tool : tools_for(env_)) {
    // Each tool gets the full time-out, so three that hang take 9 seconds at the default of 3.
    Status s = run_tool(tool, text, timeout_);
    if (s) return Delivery::Confirmed;
    last = std::move(s).error();
  }
  if (!terminal_) return last;
  Status written = terminal_(osc52_sequence(text));
  if (!written) return std::move(written).error();
  return Delivery::SentToTerminal;
}

}  // namespace tarrydex::tui
