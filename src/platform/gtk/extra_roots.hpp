#pragma once
// Demo and test builds trust a throwaway authority of their own for the service. The service
// client compiles it in; this lets the web views load the service's pages under it as well.
// A release build has no extra roots and this admits nothing.
#include <webkit2/webkit2.h>

#include <string_view>

#include "platform/gtk/gobject_ptr.hpp"

namespace platform::gtk {

class ExtraRoots {
 public:
  explicit ExtraRoots(std::string_view pem);
  bool empty() const { return !authority_; }

  // For "load-failed-with-tls-errors": when `certificate` chains to the extra authority and
  // names the host of `uri`, WebKit is told to accept it for that host and the load is retried.
  bool admit(WebKitWebView* view, const char* uri, GTlsCertificate* certificate) const;

 private:
  GObjectPtr<GTlsCertificate> authority_;
};

}  // namespace platform::gtk
