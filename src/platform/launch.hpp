#pragma once
// What start-up hands the toolkit to build and run the application.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"
#include "platform/invocation.hpp"
#include "platform/result.hpp"

namespace platform {

struct Icon {
  int width = 0;
  int height = 0;
  const std::uint8_t* rgba = nullptr;  // straight alpha, rows top to bottom
};

// A response of the app scheme that serves the local pages.
struct LocalResponse {
  int status = 200;
  std::string mime;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};
using LocalPageServer = std::function<LocalResponse(std::string_view path)>;

enum class RunEvent { ExitRequested, Exit };

// The background of the pages, 0xRRGGBB, for each colour scheme: windows are painted with it
// before their page draws, so they never open grey.
struct PageBackground {
  std::uint32_t light = 0xffffff;
  std::uint32_t dark = 0x000000;
};

using LaunchActions = std::map<std::string, std::function<void(App&)>, std::less<>>;

// The first argument `--<name>` that names one of `actions`; the others are ignored.
std::optional<std::string> requested_action(const std::vector<std::string>& arguments, const LaunchActions& actions);

// A command line that asks about the program instead of running it: the first of `--version`
// and `--help`, wherever it stands.
enum class LaunchQuestion { Version, Help };
std::optional<LaunchQuestion> launch_question(const std::vector<std::string>& arguments);

struct AppSpec {
  std::string app_id;
  std::string name;
  std::string version;
  Icon icon;
  PageBackground background;
  LocalPageServer serve_local;
  // Scripts of the page API, placed into every local page at document start, in this order.
  std::vector<std::string> page_api_scripts;
  std::string window_state_file;  // in the configuration folder
  // Demo and test builds only: a throwaway authority that the web views also trust.
  std::string extra_trusted_roots_pem;
  UpdaterSettings updater;

  // The desktop entry's actions, by name: a launch with the argument `--<name>` runs the action
  // in the running instance (on a desktop without a tray host, the way to what the tray menu
  // holds); a first launch runs it itself once set up. Other arguments are ignored.
  std::vector<std::string> launch_arguments;
  LaunchActions launch_actions;
  // Printed for `--help`; `--version` prints the name and the version. Either ends the launch
  // before it looks for a display or a running instance.
  std::string usage;

  InvokeHandler invoke;
  std::function<void(App&)> on_second_instance;
  // A click on one of the program's notifications.
  std::function<void(App&)> on_notification_click;
  std::function<CloseAction(App&, std::string_view label, WindowEvent)> on_window_event;
  std::function<Result<>(App&)> setup;
  std::function<void(App&, RunEvent)> on_run_event;
};

}  // namespace platform
