/*
 * Polls the service once with the stored token and cursor, and turns the reply into notifications
 * and a new unread count. The Alerts lock is held only to copy values out or store them back,
 * never across the request or the window queries. After the request the token is compared again,
 * so a reply for a token that changed in the meantime is dropped. pulse_loop repeats this while
 * platform::sleep_for returns true and discards each pulse's error.
 */
#include "session/pulse.hpp"


#include "pages/identity.hpp"
#include "platform/tasks.hpp"
#include "session/pulse_rules.hpp"

namespace {

// Runs on a worker: each query waits for the UI thread's answer.
bool main_window_in_front(platform::App& app) {
  if (!app.has_window(MAIN_WINDOW)) return false;
  auto state = app.query_window_state(MAIN_WINDOW);
  if (!state || !state->visible || !state->focused) return false;
  return !state->minimized;
}

}  // namespace

Result<> pulse(platform::App& app, Alerts& alerts, const ServiceTransport& send) {
  std::string token;
  std::optional<PulseCursor> cursor;
  {
    std::lock_guard lock(alerts.mutex);
    // Not linked: there is nothing to poll, so the pulse ends without an error.
    if (!alerts.token) return {};
    token = *alerts.token;
    cursor = alerts.cursor;
  }

  HttpRequest request{"GET", service_url(pulse_path(cursor)),
                      {{"Authorization", pulse_authorization(token)}, {"Accept", "application/json"}}, std::nullopt};
  auto response = send(request);
  if (!response) return std::unexpected(response.error());

  switch (pulse_status(response->status)) {
    case PulseStatus::TokenRefused: {
      std::lock_guard lock(alerts.mutex);
      // Only the token that was sent is dropped. A new link stored while the request ran is kept.
      if (alerts.token == token) {
        alerts.token.reset();
        alerts.cursor.reset();
      }
      return {};
    }
    case PulseStatus::Failed:
      return fail(pulse_status_error(response->status));
    case PulseStatus::Reply:
      break;
  }

  auto reply = read_pulse_reply(response->body);
  if (!reply) return std::unexpected(reply.error());
  bool in_front = main_window_in_front(app);

  PulseOutcome outcome;
  bool muted = false;
  {
    std::lock_guard lock(alerts.mutex);
    // The token was reset or replaced during the request, so this reply belongs to another session
    // and changes nothing.
    if (alerts.token != token) return {};
    outcome = apply_pulse_reply(*reply, alerts.cursor, alerts.unread, alerts.english, in_front);
    alerts.cursor = outcome.cursor;
    alerts.unread = outcome.unread;
    muted = alerts.muted;
  }
  if (outcome.texts.empty()) return {};

  if (!muted) {
    bool english = false;
    {
      std::lock_guard lock(alerts.mutex);
      english = alerts.english;
    }
    for (const auto& body : order_notifications(outcome.texts, english)) notify(app, body);
  }
  // Runs even when muted, so the count still covers items that were not announced.
  set_unread(app, outcome.unread);
  return {};
}

void pulse_loop(platform::App& app, std::shared_ptr<Alerts> alerts) {
  auto send = service_transport();
  while (platform::sleep_for(PULSE_PERIOD)) (void)pulse(app, *alerts, send);
}
