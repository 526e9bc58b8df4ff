#pragma once
// The updater's requests go through the service client, like every request of the program:
// built-in roots, 20 s in all, https only (redirects included), no cookies.
#include "platform/updater.hpp"
#include "service/transport.hpp"

platform::UpdateFetch update_fetch(ServiceTransport send);
