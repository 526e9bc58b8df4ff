#include "x_input.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>

extern char** environ;

namespace e2e {
namespace {

// Between typed characters: WebKit handles each key on its own web process round trip.
constexpr const char* TYPE_DELAY_MS = "30";

}  // namespace

Result<> xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> text{"xdotool"};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (const int failed = posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ); failed != 0)
    return fail(std::string("cannot start xdotool: ") + std::strerror(failed));
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return fail("xdotool was lost");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail("xdotool " + args.front() + " failed");
  return {};
}

Result<> click_into(unsigned long window, int x, int y) {
  const std::string id = std::to_string(window);
  if (auto focused = xdotool({"windowfocus", "--sync", id}); !focused) return focused;
  // No --sync here: it waits for a motion, and there is none when the pointer is already there.
  return xdotool({"mousemove", "--window", id, std::to_string(x), std::to_string(y), "click", "1"});
}

Result<> press(const std::vector<std::string>& keys) {
  std::vector<std::string> args{"key", "--delay", TYPE_DELAY_MS};
  args.insert(args.end(), keys.begin(), keys.end());
  return xdotool(args);
}

Result<> type_text(const std::string& text) { return xdotool({"type", "--delay", TYPE_DELAY_MS, "--", text}); }

}  // namespace e2e
