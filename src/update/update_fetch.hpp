#pragma once
// The updater's requests go through the service client, like every request of the program:
// built-in roots, https only (redirects included), no cookies. The manifest has the client's
// 20 s in all; a package has a connect time-out and a floor on its speed instead.
#include "platform/updater.hpp"
#include "service/transport.hpp"

platform::UpdateFetch update_fetch(ServiceTransport send);
