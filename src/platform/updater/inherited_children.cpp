#include "platform/updater/inherited_children.hpp"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace platform::updater {
namespace {

// The parent's id from /proc/<pid>/stat: the fourth field, after the command in parentheses
// (which may itself hold spaces and parentheses, hence the last ')').
pid_t parent_of(const std::filesystem::path& proc_entry) {
  std::ifstream file(proc_entry / "stat");
  std::string stat;
  std::getline(file, stat);
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 4 >= stat.size()) return -1;
  const char* start = stat.data() + close + 4;  // past ") S "
  pid_t parent = -1;
  std::from_chars(start, stat.data() + stat.size(), parent);
  return parent;
}

std::vector<pid_t> current_children() {
  std::vector<pid_t> children;
  const pid_t self = ::getpid();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const auto name = entry.path().filename().string();
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec != std::errc() || end != name.data() + name.size()) continue;
    if (parent_of(entry.path()) == self) children.push_back(pid);
  }
  return children;
}

}  // namespace

void reap_inherited_children() {
  auto children = current_children();
  if (children.empty()) return;
  // Only these ids are waited for: the new image's own children stay its own to collect.
  std::thread([children = std::move(children)] {
    for (pid_t child : children) ::waitpid(child, nullptr, 0);
  }).detach();
}

}  // namespace platform::updater
