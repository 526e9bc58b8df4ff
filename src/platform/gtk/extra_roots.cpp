#include "platform/gtk/extra_roots.hpp"

#include <string>

namespace platform::gtk {

ExtraRoots::ExtraRoots(std::string_view pem) {
  if (pem.empty()) return;
  GError* error = nullptr;
  GTlsCertificate* authority = g_tls_certificate_new_from_pem(pem.data(), static_cast<gssize>(pem.size()), &error);
  if (error) g_error_free(error);
  if (authority) authority_ = GObjectPtr<GTlsCertificate>::adopt(authority);
}

bool ExtraRoots::admit(WebKitWebView* view, const char* uri, GTlsCertificate* certificate) const {
  if (!authority_ || !uri || !certificate) return false;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  std::string host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  g_uri_unref(parsed);
  if (host.empty()) return false;

  auto identity = GObjectPtr<GSocketConnectable>::adopt(g_network_address_new(host.c_str(), 443));
  if (g_tls_certificate_verify(certificate, identity.get(), authority_.get()) != 0) return false;

  webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), certificate, host.c_str());
  // Retried once the failed load has finished: a load started inside this signal is at times
  // ended by that failure, and the view then stays on the page it was leaving.
  struct Retry {
    GObjectPtr<WebKitWebView> view;
    std::string uri;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer data) -> gboolean {
        const auto* retry = static_cast<Retry*>(data);
        webkit_web_view_load_uri(retry->view.get(), retry->uri.c_str());
        return G_SOURCE_REMOVE;
      },
      new Retry{GObjectPtr<WebKitWebView>::ref(view), uri}, +[](gpointer data) { delete static_cast<Retry*>(data); });
  return true;
}

}  // namespace platform::gtk
