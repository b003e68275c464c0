// A private connection to the user's session bus over libdbus-1, with every
// call bounded by a deadline. The bus is only ever found, never started.
#pragma once

#include <dbus/dbus.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace tarrydex::auth::bus {

using Clock = std::chrono::steady_clock;

struct MessageUnref {
  void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// DBUS_SESSION_BUS_ADDRESS (without autolaunch entries), else the socket
// $XDG_RUNTIME_DIR/bus when it exists; nothing otherwise.
std::optional<std::string> session_bus_address();

Message method_call(const char* destination, const char* path, const char* interface, const char* method);

class Connection {
 public:
  // Connects and registers with the bus before the deadline.
  static Result<Connection> open(const std::string& address, Clock::time_point deadline);

  Connection(Connection&& other) noexcept
      : conn_(std::exchange(other.conn_, nullptr)), backlog_(std::move(other.backlog_)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Sends a method call and waits for its reply; a D-Bus error reply or a
  // missed deadline is a failure.
  Result<Message> call(const Message& request, Clock::time_point deadline);
  // The two halves of `call`, so several requests can be on the way at once.
  Result<dbus_uint32_t> send(const Message& request);
  Result<Message> reply(dbus_uint32_t serial, const char* member, Clock::time_point deadline);
  // Asks the bus to route the matching signals to us.
  Status add_match(const std::string& rule, Clock::time_point deadline);
  // Waits for a signal `interface.member` sent from `path`.
  Result<Message> wait_signal(const std::string& path, const char* interface, const char* member,
                              Clock::time_point deadline);

 private:
  explicit Connection(DBusConnection* conn) : conn_(conn) {}
  // One round of reading and writing, waiting at most until the deadline.
  Status pump(Clock::time_point deadline, const char* waiting_for);

  DBusConnection* conn_;
  // Messages that arrived while a reply was awaited, kept for wait_signal.
  std::deque<Message> backlog_;
};

}  // namespace tarrydex::auth::bus
