// Finding the session bus without ever starting one.
#include "auth/session_bus.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "support/sandbox.hpp"

namespace tarrydex::testing {
namespace {

TEST(SessionBusAddress, FromTheEnvironmentWithoutAutolaunch) {
  // The runtime directory lies in the sandbox, so a bus on the machine running the tests cannot
  // stand in for a rejected address.
  Sandbox sb;
  ::setenv("XDG_RUNTIME_DIR", (sb.root() / "runtime").c_str(), 1);
  struct Case {
    const char* value;
    std::optional<std::string> address;
  };
  // Entries are split at semicolons; autolaunch, launchd and empty ones drop out, so the last case
  // keeps just unix:path=/b of its four.
  const Case cases[] = {
      {"unix:path=/run/user/1/bus", "unix:path=/run/user/1/bus"},
      {"unix:abstract=/tmp/x,guid=1;tcp:host=localhost,port=1",
       "unix:abstract=/tmp/x,guid=1;tcp:host=localhost,port=1"},
      {"autolaunch:", std::nullopt},
      {"autolaunch:scope=*user;unix:path=/b", "unix:path=/b"},
      {"launchd:env=X;;unix:path=/b;autolaunch:", "unix:path=/b"},
  };
  for (const auto& c : cases) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", c.value, 1);
    EXPECT_EQ(auth::bus::session_bus_address(), c.address) << c.value;
  }
}

TEST(SessionBusAddress, FromTheRuntimeDirectoryOnlyWhenASocketIsThere) {
  Sandbox sb;
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  const auto runtime = sb.root() / "runtime";
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_EQ(auth::bus::session_bus_address(), std::nullopt);

  sb.write_file(runtime / "bus", "");
  EXPECT_EQ(auth::bus::session_bus_address(), std::nullopt) << "a plain file is no bus";
  // bind() fails when the path already exists, so the plain file must go first.
  std::filesystem::remove(runtime / "bus");

  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, (runtime / "bus").c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // bind() alone creates the socket file. Nothing listens on it, yet the address is returned.
  EXPECT_EQ(auth::bus::session_bus_address(), "unix:path=" + (runtime / "bus").string());
  ::close(fd);

  ::unsetenv("XDG_RUNTIME_DIR");
  // Closing the descriptor leaves the socket file in place; the address is gone because the
  // variable is.
  EXPECT_EQ(auth::bus::session_bus_address(), std::nullopt);
}

}  // namespace
}  // namespace tarrydex::testing
