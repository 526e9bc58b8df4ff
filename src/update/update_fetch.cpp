#include "update/update_fetch.hpp"

platform::UpdateFetch update_fetch(ServiceTransport send) {
  return [send = std::move(send)](const std::string& url, std::size_t max_bytes,
                                  platform::FetchKind kind) -> Result<std::string> {
    HttpRequest request;
    request.url = url;
    request.max_body_bytes = max_bytes;
    // A package on a slow line takes longer than any total deadline would allow; it is cut
    // only when it stalls.
    if (kind == platform::FetchKind::Package) request.deadline = HttpDeadline::WhileMoving;
    auto response = send(request);
    if (!response) return fail(response.error());
    if (response->body_over_cap)
      return fail("the download is larger than " + std::to_string(max_bytes) + " bytes");
    if (response->status != 200) return fail("the update server answered " + std::to_string(response->status));
    return std::move(response->body);
  };
}
