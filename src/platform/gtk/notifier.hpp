#pragma once
// System notifications through libnotify (org.freedesktop.Notifications).
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform::gtk {

class Notifier {
 public:
  // `desktop_id` names our .desktop file (without ".desktop"), so the server can show our name.
  Notifier(std::string app_name, std::string desktop_id);

  // Callable from any thread; returns after a quick question to the bus daemon, never waiting
  // for the notification server. An error means no server is running or can be started.
  Result<> show(std::string_view title, std::string_view body);

 private:
  std::string desktop_id_;
};

}  // namespace platform::gtk
