/*
 * Runs children and collects what they leave behind. run_process prepares its arrays with ExecArgs
 * before forking, moves input, output and errors through three pipes in one poll loop, and reaps
 * the child only after that loop ends. in_child forks without exec and brings one string back
 * through a pipe. After the first run_process call SIGPIPE stays ignored in the calling process.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tarrydex::testing {

ExecArgs::ExecArgs(const std::vector<std::string>& argv, const Environment& env) : args_(argv) {
  for (const auto& [k, v] : env) env_strings_.push_back(k + "=" + v);
  for (auto& s : args_) argp_.push_back(s.data());
  argp_.push_back(nullptr);
  // Pointers are taken only once env_strings_ is complete, since a later push_back could move the
  // strings and leave the pointers dangling. A copied object would point into the original's
  // strings in the same way.
  for (auto& s : env_strings_) envp_.push_back(s.data());
  envp_.push_back(nullptr);
}

std::string in_child(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string out = body();
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[256];
  // Read to the end before waiting: a child with more text than the pipe holds would otherwise
  // block in write while the parent blocks in waitpid.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return out;
}

Environment current_environment() {
  Environment env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv(*e);
    // Splits at the first '=', so "A=b=c" gives the name A and the value "b=c".
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  return env;
}

ProcessResult run_process(const std::vector<std::string>& argv, const Environment& env,
                          const std::string& stdin_data, std::chrono::milliseconds timeout,
                          const std::optional<std::string>& cwd) {
  int in_pipe[2];
  int out_pipe[2];
  int err_pipe[2];
  // Without close-on-exec the child would also hold the write end of its own input and never see
  // it end.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const ExecArgs exec_args(argv, env);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setsid();  // no controlling terminal: prompts must not reach ours
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    // Shows up as an ordinary exit status: 126 for a directory that cannot be entered, 127 for a
    // program that cannot be run.
    if (cwd && ::chdir(cwd->c_str()) != 0) ::_exit(126);
    ::execve(exec_args.argv()[0], exec_args.argv(), exec_args.envp());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  // Feed standard input from a writer loop interleaved with reading, so a
  // child that writes a lot before reading cannot deadlock us.
  std::size_t written = 0;
  int in_fd = in_pipe[1];
  ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
  // Closing at once lets a child that reads to the end of its input go on.
  if (stdin_data.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  ProcessResult result;
  int out_fd = out_pipe[0];
  int err_fd = err_pipe[0];
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  ::signal(SIGPIPE, SIG_IGN);
  // Ends when both outputs are closed, not when the child exits: a grandchild that inherited one
  // keeps the loop going until the deadline.
  while (out_fd >= 0 || err_fd >= 0) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    int rc = ::poll(fds, static_cast<nfds_t>(n), static_cast<int>(std::min<long long>(left.count(), 1000)));
    // After EINTR the entries still have revents 0, so the loop below skips them and polling
    // starts again.
    if (rc < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = ::write(in_fd, stdin_data.data() + written, stdin_data.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // A child that closed its input makes the write fail; the rest of the input is dropped and
        // its output is still collected.
        if (w < 0 || written == stdin_data.size()) {
          ::close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (fds[i].fd == out_fd ? result.out : result.err).append(buf, static_cast<std::size_t>(r));
      } else if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN)) {
        ::close(fds[i].fd);
        if (fds[i].fd == out_fd)
          out_fd = -1;
        else
          err_fd = -1;
      }
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  if (out_fd >= 0) ::close(out_fd);
  if (err_fd >= 0) ::close(err_fd);
  int wstatus = 0;
  rusage usage{};
  while (::wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
  }
  // Linux reports ru_maxrss in units of 1024 bytes, so 2048 becomes 2097152.
  result.max_rss_bytes = usage.ru_maxrss * 1024;
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.signal = WTERMSIG(wstatus);
  }
  return result;
}

}  // namespace tarrydex::testing
