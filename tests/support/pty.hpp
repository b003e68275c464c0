// Runs a program in a pseudo-terminal that becomes its controlling terminal,
// so tests can type at it (including prompts that open /dev/tty) and read
// what it draws. The destructor kills and reaps the child by its pid.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.hpp"

namespace tarrydex::testing {

class PtyProcess {
 public:
  // Starts argv[0] (a path; no PATH search) with exactly `env`.
  // Throws std::runtime_error when the pty or the child cannot be made.
  PtyProcess(const std::vector<std::string>& argv, const Environment& env, int rows = 24, int cols = 80);
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Writes to the child's terminal input (all of it, or throws).
  void send(std::string_view bytes);
  // Reads until the raw output so far contains `text` or the time is up.
  bool wait_for_output(std::string_view text, std::chrono::milliseconds timeout);
  // Reads whatever is available within `timeout`; returns false at end of output.
  bool pump(std::chrono::milliseconds timeout);
  // All raw bytes read so far.
  const std::string& output() const { return output_; }
  // Waits for the child to end, reading its output meanwhile; the exit
  // status, or 128+signal, or nullopt on time-out. Repeatable once ended.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  // Sets the window size (the child gets SIGWINCH).
  void resize(int rows, int cols);
  void kill(int sig);
  pid_t pid() const { return pid_; }
  int master_fd() const { return master_; }
  bool running() const { return !status_.has_value(); }
  // Whether the child, once ended, left a core dump.
  bool core_dumped() const { return core_dumped_; }
  // The pty's current termios in a comparable text form (iflag:oflag:cflag:lflag:cc...).
  std::string termios_snapshot() const;

 private:
  bool try_reap();

  int master_ = -1;
  pid_t pid_ = -1;
  std::optional<int> status_;
  bool core_dumped_ = false;
  std::string output_;
  bool eof_ = false;
};

// CPU time (user + system) a process has used so far, in seconds.
double cpu_seconds(pid_t pid);

// CPU use of the process in % of one core over `span` while nobody types;
// the pty is kept drained meanwhile, as a terminal would.
double idle_cpu_percent(PtyProcess& p, std::chrono::seconds span);

}  // namespace tarrydex::testing
