#pragma once
// How the session reaches the service: one request through a fresh `http_client`. Injected so
// that the session's rules can be tested against a scripted service.
#include <functional>

#include "service/http_client.hpp"

using ServiceTransport = std::function<Result<HttpResponse>(const HttpRequest&)>;

// The real service: `send_http` with the built-in settings.
ServiceTransport service_transport();
