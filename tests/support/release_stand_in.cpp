// A small x86-64 executable that plays a downloaded release in the update
// tests. What it does is written at the end of its own file, after a last
// line "#stand-in:", so one build packs as every kind of release:
//   print:TEXT   prints TEXT and a line end, and exits 0
//   exit:N       writes "stand-in failed" on standard error, exits N
//   hang         never ends
//   mark:PATH|TEXT  creates the file PATH, then prints TEXT as print: does;
//                the file shows that the release was run at all
// Whatever the action, a non-empty environment is a failure (status 3): the
// updater must run a release it has not yet trusted without its own.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>

extern char** environ;

int main() {
  std::ifstream self("/proc/self/exe", std::ios::binary);
  std::ostringstream whole;
  whole << self.rdbuf();
  const std::string bytes = std::move(whole).str();
  const std::string marker = "\n#stand-in:";
  const auto at = bytes.rfind(marker);
  if (at == std::string::npos) {
    std::fputs("stand-in: no action\n", stderr);
    return 4;
  }
  std::string action = bytes.substr(at + marker.size());
  action = action.substr(0, action.find('\n'));

  if (environ != nullptr && environ[0] != nullptr) {
    std::fprintf(stderr, "stand-in: environment not empty: %s\n", environ[0]);
    return 3;
  }
  if (action.rfind("mark:", 0) == 0) {
    const std::string rest = action.substr(5);
    const auto bar = rest.find('|');
    std::ofstream(rest.substr(0, bar)) << "run\n";
    action = "print:" + (bar == std::string::npos ? std::string() : rest.substr(bar + 1));
  }
  if (action.rfind("print:", 0) == 0) {
    std::printf("%s\n", action.substr(6).c_str());
    return 0;
  }
  if (action.rfind("exit:", 0) == 0) {
    std::fputs("stand-in failed\n", stderr);
    return std::atoi(action.c_str() + 5);
  }
  if (action == "hang") {
    for (;;) ::pause();
  }
  std::fprintf(stderr, "stand-in: unknown action %s\n", action.c_str());
  return 4;
}
