#include "session/login.hpp"

#include "pages/identity.hpp"
#include "session/alerts.hpp"
#include "session/login_answer.hpp"
#include "service/service_host.hpp"

Result<nlohmann::ordered_json> login(platform::App& app, const std::string& email, const std::string& password,
                                     const ServiceTransport& send) {
  HttpRequest request{"POST",
                      service_url(LOGIN_API_PATH),
                      {{"X-Belvora-Desktop", std::string(VERSION)},
                       {"Accept", "application/json"},
                       {"Content-Type", "application/json"}},
                      login_request_body(email, password)};
  auto response = send(request);
  if (!response) return offline_login_answer();

  auto step = read_login_reply(response->body, service_host());
  if (!step) return std::unexpected(step.error());
  if (step->navigate_to && app.has_window(MAIN_WINDOW)) {
    if (auto navigated = app.navigate(MAIN_WINDOW, *step->navigate_to); !navigated)
      return std::unexpected(navigated.error());
  }
  return step->answer;
}
