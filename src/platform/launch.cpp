/*
 * Scans the command line for two things: the first `--<name>` argument that names a launch action,
 * and whether `--version` or `--help` appears anywhere.
 */
#include "platform/launch.hpp"

namespace platform {

std::optional<std::string> requested_action(const std::vector<std::string>& arguments, const LaunchActions& actions) {
  for (const auto& argument : arguments) {
    if (!argument.starts_with("--")) continue;
    // The map's transparent comparator lets the name be looked up without a copy; "--quit" is
    // looked up as "quit", and the map's own key is returned.
    if (auto action = actions.find(std::string_view(argument).substr(2)); action != actions.end()) return action->first;
  }
  return std::nullopt;
}

std::optional<LaunchQuestion> launch_question(const std::vector<std::string>& arguments) {
  for (const auto& argument : arguments) {
    if (argument == "--version") return LaunchQuestion::Version;
    if (argument == "--help") return LaunchQuestion::Help;
  }
  return std::nullopt;
}

}  // namespace platform
