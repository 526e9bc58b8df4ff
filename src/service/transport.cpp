#include "service/transport.hpp"

ServiceTransport service_transport() {
  return [](const HttpRequest& request) { return send_http(request); };
}
