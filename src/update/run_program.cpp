#include "update/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "core/fd.hpp"

namespace tarrydex::update {
namespace {

using Clock = std::chrono::steady_clock;

// A started child in a process group of its own. Whatever way the run
// ends, the whole group is killed and the child reaped: nothing it started
// outlives the run.
class Group {
 public:
  explicit Group(pid_t pid) : pid_(pid) {}
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;
  ~Group() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      int st = 0;
      while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
      }
    }
  }

  // The child's wait status once it has ended; none when it is still
  // running at `deadline`.
  Result<std::optional<int>> wait_until(Clock::time_point deadline) {
    for (;;) {
      int st = 0;
      const pid_t r = ::waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        reaped_ = true;
        return std::optional<int>(st);
      }
      if (r < 0 && errno != EINTR) {
        reaped_ = true;  // not ours to wait for any more
        return Error(os_error_text(errno));
      }
      if (Clock::now() >= deadline) return std::optional<int>();
      ::usleep(2000);
    }
  }

 private:
  pid_t pid_;
  bool reaped_ = false;
};

// Owns one of posix_spawn's settings objects from init to destroy.
template <class T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnSetting {
 public:
  SpawnSetting() { Init(&value_); }
  ~SpawnSetting() { Destroy(&value_); }
  SpawnSetting(const SpawnSetting&) = delete;
  SpawnSetting& operator=(const SpawnSetting&) = delete;
  T* get() { return &value_; }

 private:
  T value_;
};
using SpawnActions =
    SpawnSetting<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnSetting<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

std::vector<char*> c_strings(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

Result<ProgramRun> run_program(const std::string& path, const std::vector<std::string>& argv,
                               const std::vector<std::string>& env, std::chrono::milliseconds limit,
                               std::size_t max_output) {
  if (argv.empty()) return Error("no program to run");
  const auto deadline = Clock::now() + limit;
  std::array<FileDescriptor, 2> read_ends, write_ends;
  for (std::size_t i = 0; i < 2; ++i) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return Error(os_error_text(errno));
    read_ends[i] = FileDescriptor(p[0]);
    write_ends[i] = FileDescriptor(p[1]);
  }

  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), write_ends[0].get(), 1);
  posix_spawn_file_actions_adddup2(actions.get(), write_ends[1].get(), 2);
  // No other descriptor of ours (the terminal, the cache) reaches it.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  SpawnAttributes attr;
  // Its own group, so a time-out reaches what it started as well; and the
  // signal dispositions and mask of a fresh process, not ours.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setpgroup(attr.get(), 0);
  posix_spawnattr_setsigmask(attr.get(), &none);
  posix_spawnattr_setsigdefault(attr.get(), &all);
  posix_spawnattr_setflags(attr.get(),
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  auto args = c_strings(argv);
  auto envp = c_strings(env);
  pid_t pid = -1;
  if (const int rc = ::posix_spawn(&pid, path.c_str(), actions.get(), attr.get(), args.data(), envp.data());
      rc != 0) {
    return Error(os_error_text(rc));
  }
  Group child(pid);
  for (auto& w : write_ends) (void)w.close();

  ProgramRun run;
  std::array<std::string*, 2> texts{&run.out, &run.err};
  std::array<bool*, 2> cut{&run.out_cut, &run.err_cut};
  std::array<char, 4096> buf{};
  // Both outputs to their end (the child and anything that inherited them
  // closed them), or the deadline.
  for (;;) {
    std::array<pollfd, 2> fds{};
    nfds_t n = 0;
    std::array<std::size_t, 2> which{};
    for (std::size_t i = 0; i < 2; ++i) {
      if (!read_ends[i].valid()) continue;
      fds[n] = {read_ends[i].get(), POLLIN, 0};
      which[n++] = i;
    }
    if (n == 0) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      run.timed_out = true;
      return run;
    }
    const int ready = ::poll(fds.data(), n, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return Error(os_error_text(errno));
    for (nfds_t k = 0; ready > 0 && k < n; ++k) {
      if (fds[k].revents == 0) continue;
      const std::size_t i = which[k];
      const ssize_t got = ::read(read_ends[i].get(), buf.data(), buf.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        (void)read_ends[i].close();
        continue;
      }
      const std::size_t room = max_output - std::min(max_output, texts[i]->size());
      texts[i]->append(buf.data(), std::min(room, static_cast<std::size_t>(got)));
      if (static_cast<std::size_t>(got) > room) *cut[i] = true;
    }
  }

  auto status = child.wait_until(deadline);
  if (!status) return std::move(status).error();
  if (!*status) {
    run.timed_out = true;
    return run;
  }
  if (WIFEXITED(**status)) run.exit_status = WEXITSTATUS(**status);
  if (WIFSIGNALED(**status)) run.signal = WTERMSIG(**status);
  return run;
}

}  // namespace tarrydex::update
