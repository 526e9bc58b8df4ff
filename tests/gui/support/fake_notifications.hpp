#pragma once
// Plays org.freedesktop.Notifications and records every Notify call.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/bus_peer.hpp"

namespace gui {

struct ReceivedNotification {
  std::uint32_t id = 0;  // as the server answered it
  std::string app_name;
  std::uint32_t replaces_id = 0;
  std::string app_icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::map<std::string, std::string> hints;  // every hint, printed in GVariant text form
};

enum class ServerMood { Answers, Hangs };

class FakeNotifications {
 public:
  // Hangs: Notify calls are recorded but never answered while the server lives.
  explicit FakeNotifications(PeerThread& thread, ServerMood mood = ServerMood::Answers);
  ~FakeNotifications();

  std::vector<ReceivedNotification> received() const;
  // The user clicks the notification (`key` "default") or one of its buttons; `token`, when
  // given, is sent first as the activation token (the desktop's leave to take the focus).
  void invoke_action(std::uint32_t id, const std::string& key, const std::string& token = {});

 private:
  struct State {
    mutable std::mutex mutex;
    std::vector<ReceivedNotification> received;
    std::vector<GDBusMethodInvocation*> unanswered;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  BusPeer peer_;
};

}  // namespace gui
