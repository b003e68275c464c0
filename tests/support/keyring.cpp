/*
 * Starts a private session bus and a Secret Service on it, waits until the service is usable, and
 * stops both again. The order is fixed: the bus starts first and prints its address, the address
 * goes into the environment, and only then can the keyring start and be polled over libdbus. The
 * address and the two process ids are what the methods share: clients and the lock call need the
 * address, stop() the ids. Each daemon leads its own process group, so that its helpers can be
 * ended with it.
 */
#include "support/keyring.hpp"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tarrydex::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "throwaway-keyring-password";

// Starts argv in a process group of its own with exactly `env`; its standard
// input, output and error are the given descriptors.
pid_t spawn(const std::vector<std::string>& argv, const Environment& env, int in, int out, int err) {
  const ExecArgs exec_args(argv, env);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // The constructor opens its descriptors close-on-exec, and dup2 clears that flag on the copies,
  // so the new program keeps them only as 0, 1 and 2. A failed execve ends the child with 127,
  // which nobody reads back: for the bus it shows as end of file on the address pipe.
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execve(exec_args.argv()[0], exec_args.argv(), exec_args.envp());
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also from here, so the group exists before any kill
  return pid;
}

// Asks the whole group to end and gives its leader three seconds before forcing it. The guard is
// needed because -1 stands for a process that was not started: negated it would name process 1,
// and 0 would name the caller's own group.
void kill_and_reap(pid_t pid) noexcept {
  if (pid <= 0) return;
  ::kill(-pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  int status = 0;
  // waitpid gives 0 while the child still runs; its pid (now reaped) or an error ends the loop.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Anything the process left behind in its group goes too.
  ::kill(-pid, SIGKILL);
}

// Reads the first line the bus prints (its address) within the time.
std::string read_line(int fd, Clock::time_point deadline) {
  std::string line;
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) throw std::runtime_error("the session bus printed no address in time");
    pollfd p{fd, POLLIN, 0};
    // A time-out or an interrupted poll goes back to the top, where the deadline decides.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[256];
    ssize_t n = ::read(fd, buf, sizeof buf);
    // End of file can only arrive here because the constructor closed its own copy of the write
    // end before calling.
    if (n <= 0) throw std::runtime_error("the session bus ended before printing its address");
    line.append(buf, static_cast<std::size_t>(n));
  }
  return line.substr(0, line.find('\n'));
}

// Owns a private connection. libdbus wants such a connection closed before its last reference is
// dropped, hence the order in the destructor.
struct Conn {
  DBusConnection* c = nullptr;
  ~Conn() {
    if (c != nullptr) {
      dbus_connection_close(c);
      dbus_connection_unref(c);
    }
  }
};

// Calls the Secret Service; the reply, or nullptr on any failure.
DBusMessage* call(DBusConnection* c, DBusMessage* msg) {
  DBusError err;
  dbus_error_init(&err);
  // Waits at most 2000 ms. An error reply also comes back as nullptr, so callers need a single
  // check.
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(c, msg, 2000, &err);
  dbus_error_free(&err);
  // Sending does not take over the caller's reference, so it is dropped here: a message handed to
  // call() must not be used afterwards, while the reply is the caller's to unref.
  dbus_message_unref(msg);
  return reply;
}

// Opens a private connection, since a shared one must not be closed by its user, and registers it,
// which the bus requires before it passes on other messages. On false, conn.c may still be set;
// Conn's destructor then releases it.
bool connect(const std::string& address, Conn& conn) {
  DBusError err;
  dbus_error_init(&err);
  conn.c = dbus_connection_open_private(address.c_str(), &err);
  const bool ok = conn.c != nullptr && dbus_bus_register(conn.c, &err);
  dbus_error_free(&err);
  return ok;
}

// The default collection's path, or "" while there is none.
std::string default_collection(DBusConnection* c) {
  DBusMessage* msg = dbus_message_new_method_call("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                  "org.freedesktop.Secret.Service", "ReadAlias");
  const char* alias = "default";
  dbus_message_append_args(msg, DBUS_TYPE_STRING, &alias, DBUS_TYPE_INVALID);
  DBusMessage* reply = call(c, msg);
  if (reply == nullptr) return "";
  const char* path = nullptr;
  std::string out;
  // ReadAlias answers "/" for an alias with no collection, which also becomes "". The path points
  // into the reply, so it is copied before the reply is released.
  if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID) &&
      std::string(path) != "/") {
    out = path;
  }
  dbus_message_unref(reply);
  return out;
}

}  // namespace

KeyringSession::KeyringSession(const std::filesystem::path& dir, Kind kind) : dir_(dir) {
  namespace fs = std::filesystem;
  const fs::path home = dir_ / "keyring-home";
  const fs::path runtime = dir_ / "keyring-runtime";
  const fs::path sockets = dir_ / "bus";
  for (const auto& d : {home, runtime, sockets}) fs::create_directories(d);
  // Gives exactly mode 0700 whatever the umask, as a runtime directory must be private to its
  // user.
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);

  // No <servicedir>: nothing is ever activated on this bus, so the only
  // Secret Service is the daemon started below.
  const fs::path config = dir_ / "bus.conf";
  {
    // The enclosing block closes the file, and so flushes it, before the bus is started to read
    // it.
    std::ofstream f(config);
    f << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n  <type>session</type>\n"
         "  <listen>unix:dir="
      << sockets.string()
      << "</listen>\n  <auth>EXTERNAL</auth>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
         "  </policy>\n</busconfig>\n";
  }

  const char* path_env = std::getenv("PATH");
  // The daemons get only these variables, so the caller's own bus address and data directories do
  // not reach them.
  Environment env{{"HOME", home.string()},
                  {"XDG_RUNTIME_DIR", runtime.string()},
                  {"XDG_DATA_HOME", (home / ".local" / "share").string()},
                  {"XDG_CONFIG_HOME", (home / ".config").string()},
                  {"PATH", path_env != nullptr ? path_env : "/usr/bin:/bin"}};

  const int log = ::open((dir_ / "keyring.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int addr_pipe[2];
  if (log < 0 || null_in < 0 || ::pipe2(addr_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot set up pipes");

  // One limit covers both waits: if the bus takes 5 seconds to print its address, about 10 are
  // left for the collection to appear.
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  try {
    bus_pid_ =
        spawn({"/usr/bin/dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"},
              env, null_in, addr_pipe[1], log);
    ::close(addr_pipe[1]);
    address_ = read_line(addr_pipe[0], deadline);
    ::close(addr_pipe[0]);
    env["DBUS_SESSION_BUS_ADDRESS"] = address_;

    if (kind == Kind::PlainOnly) {
      keyring_pid_ = spawn({"/usr/bin/python3", TARRYDEX_SOURCE_DIR "/tests/support/plain_secret_service.py"},
                           env, null_in, log, log);
    } else {
      // With --unlock the daemon reads the password from standard input up to its end, so the
      // write end has to be closed after writing. Close-on-exec matters here too: a daemon that
      // inherited the write end would keep its own input open.
      int pw_pipe[2];
      if (::pipe2(pw_pipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
      keyring_pid_ =
          spawn({"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, env,
                pw_pipe[0], log, log);
      ::close(pw_pipe[0]);
      ssize_t written = ::write(pw_pipe[1], kPassword, std::char_traits<char>::length(kPassword));
      ::close(pw_pipe[1]);
      if (written < 0) throw std::runtime_error("cannot hand the password to the keyring");
    }

    // Ready once the unlocked login collection answers as the default.
    for (;;) {
      {
        // Each try uses a fresh connection, closed at the end of this block and so before the
        // pause.
        Conn conn;
        if (connect(address_, conn) && !default_collection(conn.c).empty()) break;
      }
      if (Clock::now() > deadline)
        throw std::runtime_error("the keyring's default collection did not appear");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  } catch (...) {
    ::close(log);
    ::close(null_in);
    // The destructor does not run when a constructor throws, so whatever was already started is
    // stopped here.
    stop();
    throw;
  }
  ::close(log);
  ::close(null_in);
}

KeyringSession::~KeyringSession() { stop(); }

void KeyringSession::stop() noexcept {
  // The keyring goes before the bus it is connected to. Setting both ids to -1 afterwards makes a
  // second stop() do nothing.
  kill_and_reap(keyring_pid_);
  kill_and_reap(bus_pid_);
  keyring_pid_ = bus_pid_ = -1;
}

Environment KeyringSession::client_env() const {
  const char* path_env = std::getenv("PATH");
  return {{"DBUS_SESSION_BUS_ADDRESS", address_},
          {"HOME", (dir_ / "keyring-home").string()},
          {"PATH", path_env != nullptr ? path_env : "/usr/bin:/bin"},
          {"LANG", "C.UTF-8"}};
}

// Uses a connection of its own, which Conn closes on the throwing paths as well.
void KeyringSession::lock_default_collection() const {
  Conn conn;
  if (!connect(address_, conn)) throw std::runtime_error("cannot reach the keyring");
  const std::string collection = default_collection(conn.c);
  DBusMessage* msg = dbus_message_new_method_call("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                  "org.freedesktop.Secret.Service", "Lock");
  DBusMessageIter it;
  DBusMessageIter arr;
  dbus_message_iter_init_append(msg, &it);
  // Lock takes an array of object paths; this one holds a single entry.
  dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, DBUS_TYPE_OBJECT_PATH_AS_STRING, &arr);
  const char* p = collection.c_str();
  dbus_message_iter_append_basic(&arr, DBUS_TYPE_OBJECT_PATH, &p);
  dbus_message_iter_close_container(&it, &arr);
  DBusMessage* reply = call(conn.c, msg);
  if (reply == nullptr) throw std::runtime_error("the keyring refused to lock");
  dbus_message_unref(reply);
}

}  // namespace tarrydex::testing
