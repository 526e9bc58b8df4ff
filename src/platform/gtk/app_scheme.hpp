#pragma once
// The app scheme ("belvora://localhost/..."): serves the program's own pages to the web views.
#include <webkit2/webkit2.h>

#include "platform/launch.hpp"

namespace platform::gtk {

// Registers the scheme on the context and with its security manager. `server` must outlive
// the context; it is called on the UI thread once per request with the URL's path.
void register_app_scheme(WebKitWebContext* context, const LocalPageServer* server);

}  // namespace platform::gtk
