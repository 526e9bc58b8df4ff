#include "platform/launch.hpp"

namespace platform {

std::optional<std::string> requested_action(const std::vector<std::string>& arguments, const LaunchActions& actions) {
  for (const auto& argument : arguments) {
    if (!argument.starts_with("--")) continue;
    if (auto action = actions.find(std::string_view(argument).substr(2)); action != actions.end()) return action->first;
  }
  return std::nullopt;
}

}  // namespace platform
