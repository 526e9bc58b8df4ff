#include "support/web_processes.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace gui {

std::set<pid_t> web_processes_of(pid_t parent) {
  std::set<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;  // gone meanwhile, or no process
    // pid (name) state parent ...; the name is cut to 15 bytes and may hold anything.
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > line.size()) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && line.compare(open + 1, close - open - 1, "WebKitWebProces") == 0)
      found.insert(static_cast<pid_t>(std::atoi(line.c_str())));
  }
  return found;
}

}  // namespace gui
