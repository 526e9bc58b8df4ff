/*
 * Answers the app scheme's requests from the web views. Each request's path goes to the
 * LocalPageServer, and the page it returns becomes a WebKit response with its status, content type
 * and headers. register_app_scheme installs answer_request with the server as its data, and marks
 * the scheme secure and local.
 */
#include "platform/gtk/app_scheme.hpp"

#include <exception>
#include <string>

#include "platform/gtk/bridge_message.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace platform::gtk {

namespace {

// An exception from the server becomes a 500 plain-text page carrying its message, so every
// request is still finished with a response.
LocalResponse serve(const LocalPageServer& server, std::string_view path) {
  try {
    return server(path);
  } catch (const std::exception& e) {
    return LocalResponse{500, "text/plain", {}, std::string("failed to serve the page: ") + e.what()};
  }
}

void answer_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& server = *static_cast<const LocalPageServer*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request without a path is served as the root path "/".
  LocalResponse page = serve(server, path ? path : "/");

  // The stream keeps the body alive until WebKit has read it.
  auto* body = new std::string(std::move(page.body));
  // The GBytes deletes the string once its last reference goes; the stream keeps one, so
  // body->size() below still reads the live string.
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), [](gpointer b) { delete static_cast<std::string*>(b); }, body);
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);

  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body->size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(page.status), nullptr);
  if (!page.mime.empty()) webkit_uri_scheme_response_set_content_type(response.get(), page.mime.c_str());
  // The response takes the header list over.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : page.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const LocalPageServer* server) {
  const std::string scheme(APP_SCHEME);
  // The server pointer is the callback's data with no destroy function, so the context never frees
  // it.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), answer_request, const_cast<LocalPageServer*>(server), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure: the pages get a secure context (storage, crypto). Local: web pages on other
  // schemes may neither load nor frame them.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
}

}  // namespace platform::gtk
