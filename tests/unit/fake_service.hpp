#pragma once
// A scripted service: records every request and answers with the next queued reply.
#include <deque>
#include <mutex>

#include "service/transport.hpp"

struct FakeService {
  std::vector<HttpRequest> requests;
  std::deque<Result<HttpResponse>> replies;

  void reply(long status, std::string body) { replies.push_back(HttpResponse{status, std::move(body), {}}); }
  void unreachable() { replies.push_back(fail("could not connect")); }

  ServiceTransport transport() {
    return [this](const HttpRequest& request) -> Result<HttpResponse> {
      std::lock_guard lock(mutex);
      requests.push_back(request);
      if (replies.empty()) return fail("no reply scripted");
      auto next = std::move(replies.front());
      replies.pop_front();
      if (on_send) on_send();
      return next;
    };
  }

  // Runs while the request is "in flight", e.g. to replace the token meanwhile.
  std::function<void()> on_send;
  std::mutex mutex;
};

inline std::string header(const HttpRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.headers)
    if (key == name) return value;
  return {};
}
