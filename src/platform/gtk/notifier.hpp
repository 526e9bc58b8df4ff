#pragma once
// System notifications through libnotify (org.freedesktop.Notifications).
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform::gtk {

class Notifier {
 public:
  // Runs on the notification thread with the activation token the server sent along (empty
  // when none): the desktop's leave to bring a window forward.
  using OnClick = std::function<void(const std::string& activation_token)>;

  // `desktop_id` names our .desktop file (without ".desktop") and our icon, so the server can
  // show our name and icon. `on_click` runs when the user clicks a notification, until the
  // notifier is destroyed; empty: notifications carry no action.
  Notifier(std::string app_name, std::string desktop_id, OnClick on_click = {});

  // Callable from any thread; returns after a quick question to the bus daemon, never waiting
  // for the notification server. An error means no server is running or can be started.
  Result<> show(std::string_view title, std::string_view body);

 private:
  std::string app_name_;
  std::string desktop_id_;
  std::shared_ptr<const OnClick> on_click_;
};

}  // namespace platform::gtk
