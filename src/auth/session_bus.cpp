/*
 * Finds the session bus, connects to it and exchanges messages under the caller's deadline. A call
 * is a send, which yields a serial, followed by a reply, which takes in messages until the one
 * answering that serial turns up. Messages that arrive before they are asked for go to backlog_,
 * which reply and wait_signal both search first, so answers and signals can be collected in
 * another order than they came in. Both loops wait in pump, which turns a passed deadline or a
 * lost connection into an error.
 */
#include "auth/session_bus.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

namespace tarrydex::auth::bus {
namespace {

// libdbus keeps failure details in a DBusError that must be freed.
class DBusErrorGuard {
 public:
  DBusErrorGuard() { dbus_error_init(&err_); }
  ~DBusErrorGuard() { dbus_error_free(&err_); }
  // A copy would share the strings inside err_, and both destructors would free them.
  DBusErrorGuard(const DBusErrorGuard&) = delete;
  DBusErrorGuard& operator=(const DBusErrorGuard&) = delete;
  DBusError* get() { return &err_; }
  bool is_set() const { return dbus_error_is_set(&err_); }
  // Both fields are null while no error is set, and fmt must not be given a null C string.
  Error to_error(std::string_view what) const {
    return Error(fmt::format("{}: {} ({})", what, err_.message ? err_.message : "",
                             err_.name ? err_.name : "unknown"));
  }

 private:
  DBusError err_;
};

// Rounds down to whole milliseconds, so 0.4 ms left gives 0, which pump takes as expired. The cap
// keeps the value within an int; with 90 s left the result is 60000, and the callers' loops simply
// wait again.
int millis_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 60'000 ? 60'000 : static_cast<int>(left);
}

// Drops the entries of an address list that would make libdbus start a bus
// of its own; nothing is left when the list held only those.
std::optional<std::string> without_autolaunch(std::string_view addresses) {
  // For "autolaunch:;unix:path=/a" the first entry's method is "autolaunch" and is skipped, which
  // leaves "unix:path=/a". The order of the remaining entries is kept. An entry without a colon is
  // taken as a method name as a whole.
  std::string kept;
  while (!addresses.empty()) {
    const auto semi = addresses.find(';');
    const std::string_view entry = addresses.substr(0, semi);
    addresses = semi == std::string_view::npos ? std::string_view{} : addresses.substr(semi + 1);
    const std::string_view method = entry.substr(0, entry.find(':'));
    if (entry.empty() || method == "autolaunch" || method == "launchd") continue;
    if (!kept.empty()) kept += ';';
    kept += entry;
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

}  // namespace

std::optional<std::string> session_bus_address() {
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env != nullptr && *env != '\0') {
    // A variable that is set decides the matter: if nothing is left after filtering, there is no
    // fallback to the runtime directory.
    return without_autolaunch(env);
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return std::nullopt;
  std::string path = std::string(runtime) + "/bus";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  // Characters with a meaning in D-Bus addresses, such as a comma, must be escaped in the path.
  // The result belongs to libdbus's allocator, so it is copied and then released with dbus_free.
  char* escaped = dbus_address_escape_value(path.c_str());
  if (escaped == nullptr) return std::nullopt;
  std::string address = std::string("unix:path=") + escaped;
  dbus_free(escaped);
  return address;
}

Message method_call(const char* destination, const char* path, const char* interface, const char* method) {
  return Message(dbus_message_new_method_call(destination, path, interface, method));
}

Result<Connection> Connection::open(const std::string& address, Clock::time_point deadline) {
  DBusErrorGuard err;
  DBusConnection* raw = dbus_connection_open_private(address.c_str(), err.get());
  if (raw == nullptr) return err.to_error("cannot connect to the session bus");
  // libdbus can end the whole process when a connection drops. With that off, a lost bus shows up
  // as an error from pump.
  dbus_connection_set_exit_on_disconnect(raw, FALSE);
  // From here on conn owns the connection, so the early returns below close it.
  Connection conn(raw);
  // Hello by hand rather than dbus_bus_register, whose wait has no bound of
  // ours; the authentication handshake runs inside this same bounded wait.
  Message hello = method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");
  if (!hello) return Error("out of memory");
  auto reply = conn.call(hello, deadline);
  if (!reply) return std::move(reply).error();
  const char* name = nullptr;
  if (!dbus_message_get_args(reply->get(), err.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
    return err.to_error("unexpected answer to Hello");
  }
  // dbus_bus_register would have recorded the unique name; after a Hello by hand it has to be set
  // here. `name` points into the reply, which must live until this call is done.
  if (!dbus_bus_set_unique_name(raw, name)) return Error("out of memory");
  return conn;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    this->~Connection();
    conn_ = std::exchange(other.conn_, nullptr);
    backlog_ = std::move(other.backlog_);
  }
  return *this;
}

Connection::~Connection() {
  // A connection that was moved from holds null and has nothing to close.
  if (conn_ == nullptr) return;
  // A private connection must be closed before its last reference is dropped; libdbus does not do
  // so by itself.
  dbus_connection_close(conn_);
  dbus_connection_unref(conn_);
}

// libdbus's own blocking call first flushes the request without any bound,
// and a peer that never finishes the handshake would hold it there for
// good; so requests are queued and the connection is driven here, each wait
// bounded by the deadline.
Status Connection::pump(Clock::time_point deadline, const char* waiting_for) {
  // Success only means that the connection is still up, not that a message came, so callers must
  // look at the queue again and loop.
  const int timeout = millis_left(deadline);
  if (timeout == 0) return Error(fmt::format("no answer to {} in time", waiting_for));
  if (!dbus_connection_read_write(conn_, timeout)) return Error("the session bus went away");
  return {};
}

// Success means the message was accepted for sending, not that it was delivered.
Result<dbus_uint32_t> Connection::send(const Message& request) {
  dbus_uint32_t serial = 0;
  if (!dbus_connection_send(conn_, request.get(), &serial)) return Error("out of memory");
  return serial;
}

// Matches by serial. If 5, 6 and 7 were sent and 6 is answered first, waiting for 5 puts that
// answer in the backlog, where the later call for 6 finds it. A reply is handed out once; asking
// again would wait until the deadline.
Result<Message> Connection::reply(dbus_uint32_t serial, const char* member, Clock::time_point deadline) {
  auto is_ours = [serial](DBusMessage* m) {
    const int type = dbus_message_get_type(m);
    return (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) &&
           dbus_message_get_reply_serial(m) == serial;
  };
  auto answer = [member](Message msg) -> Result<Message> {
    // An error reply becomes a failed Result that names the method, so callers get only successful
    // replies to parse.
    if (dbus_message_get_type(msg.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN) return msg;
    DBusErrorGuard err;
    dbus_set_error_from_message(err.get(), msg.get());
    return err.to_error(fmt::format("{} failed", member));
  };
  for (auto it = backlog_.begin(); it != backlog_.end(); ++it) {
    if (is_ours(it->get())) {
      Message msg = std::move(*it);
      backlog_.erase(it);
      return answer(std::move(msg));
    }
  }
  for (;;) {
    // The queue is emptied before pump checks the time, so an answer that has already been
    // received is still returned after the deadline.
    while (DBusMessage* raw = dbus_connection_pop_message(conn_)) {
      Message msg(raw);
      if (is_ours(raw)) return answer(std::move(msg));
      backlog_.push_back(std::move(msg));
    }
    if (auto s = pump(deadline, member); !s) return std::move(s).error();
  }
}

Result<Message> Connection::call(const Message& request, Clock::time_point deadline) {
  auto serial = send(request);
  if (!serial) return std::move(serial).error();
  return reply(*serial, dbus_message_get_member(request.get()), deadline);
}

Status Connection::add_match(const std::string& rule, Clock::time_point deadline) {
  Message msg = method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "AddMatch");
  const char* text = rule.c_str();
  if (!msg || !dbus_message_append_args(msg.get(), DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)) {
    return Error("out of memory");
  }
  // Waiting for the answer ensures that the rule is in force on return, which run_prompt relies on
  // before it starts a prompt.
  auto reply = call(msg, deadline);
  if (!reply) return std::move(reply).error();
  return {};
}

Result<Message> Connection::wait_signal(const std::string& path, const char* interface, const char* member,
                                        Clock::time_point deadline) {
  auto matches = [&](DBusMessage* m) {
    const char* from = dbus_message_get_path(m);
    return dbus_message_is_signal(m, interface, member) && from != nullptr && path == from;
  };
  // The signal may have come in while a reply was being awaited, so the backlog is searched first.
  // The object path is compared as well, so that another prompt's Completed is not taken for this
  // one.
  for (auto it = backlog_.begin(); it != backlog_.end(); ++it) {
    if (matches(it->get())) {
      Message msg = std::move(*it);
      backlog_.erase(it);
      return msg;
    }
  }
  for (;;) {
    while (DBusMessage* raw = dbus_connection_pop_message(conn_)) {
      Message msg(raw);
      if (matches(raw)) return msg;
      backlog_.push_back(std::move(msg));
    }
    if (auto s = pump(deadline, member); !s) return std::move(s).error();
  }
}

}  // namespace tarrydex::auth::bus
