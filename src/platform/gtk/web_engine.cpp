#include "platform/gtk/web_engine.hpp"

#include <filesystem>
#include <fstream>
#include <string_view>

#include "platform/gtk/app_scheme.hpp"
#include "platform/local_origin.hpp"

namespace platform::gtk {

namespace {

constexpr std::string_view KEY_PLACEHOLDER = "@BRIDGE_KEY@";
constexpr const char* COOKIE_FILE = "cookies.sqlite";
constexpr std::string_view SQLITE_HEADER{"SQLite format 3\0", 16};
// The page API is for the program's own pages only.
const std::string LOCAL_PAGES_PATTERN = std::string(APP_SCHEME) + "://*/*";
const char* const LOCAL_PAGES[] = {LOCAL_PAGES_PATTERN.c_str(), nullptr};

std::string with_key(std::string script, const std::string& key) {
  for (auto at = script.find(KEY_PLACEHOLDER); at != std::string::npos; at = script.find(KEY_PLACEHOLDER, at + key.size())) {
    script.replace(at, KEY_PLACEHOLDER.size(), key);
  }
  return script;
}

// libsoup, which keeps WebKit's cookies, goes on without a store it cannot read (a damaged
// file, a folder in its place) and never writes one again: every start would be signed out
// for good. Such a store is put aside, so that this run starts signed out and makes a new one.
void set_aside_unreadable_store(const std::filesystem::path& store) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(store, error);
  if (error || !std::filesystem::exists(status)) return;  // the first start
  if (std::filesystem::is_regular_file(status)) {
    if (std::filesystem::file_size(store, error) == 0 && !error) return;  // SQLite takes it as an empty database
    std::ifstream in(store, std::ios::binary);
    char header[SQLITE_HEADER.size()] = {};
    if (in.read(header, sizeof header) && std::string_view(header, sizeof header) == SQLITE_HEADER) return;
  }
  const auto aside = std::filesystem::path(store.string() + ".unreadable");
  std::filesystem::remove_all(aside, error);
  std::filesystem::rename(store, aside, error);
  if (error) std::filesystem::remove_all(store, error);
}

GObjectPtr<WebKitWebsiteDataManager> persistent_storage(const std::string& app_id) {
  GCharPtr data = GCharPtr(g_build_filename(g_get_user_data_dir(), app_id.c_str(), "webdata", nullptr));
  GCharPtr cache = GCharPtr(g_build_filename(g_get_user_cache_dir(), app_id.c_str(), "webcache", nullptr));
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
      webkit_website_data_manager_new("base-data-directory", data.get(), "base-cache-directory", cache.get(), nullptr));
  // WebKit keeps cookies in memory unless told where to store them, and the service's saved
  // sign-in is a cookie that must outlive the run. Session cookies still end with it; a store
  // that cannot be read leaves the jar empty, as on a first start.
  GCharPtr cookies = GCharPtr(g_build_filename(data.get(), COOKIE_FILE, nullptr));
  set_aside_unreadable_store(cookies.get());
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                               cookies.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return manager;
}

}  // namespace

WebEngine::WebEngine(const std::string& app_id, const LocalPageServer* server,
                     const std::vector<std::string>& page_api_scripts, const std::string& bridge_key,
                     std::string_view extra_roots_pem)
    : extra_roots_(extra_roots_pem) {
  auto storage = persistent_storage(app_id);
  context_ = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(storage.get()));
  register_app_scheme(context_.get(), server);

  settings_ = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  // Measured without a GPU: composited software rendering starts slower and uses more memory.
  webkit_settings_set_hardware_acceleration_policy(settings_.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings_.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings_.get(), FALSE);

  for (const auto& script : page_api_scripts) {
    page_api_.push_back(webkit_user_script_new(with_key(script, bridge_key).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, LOCAL_PAGES, nullptr));
  }
}

WebEngine::~WebEngine() {
  for (auto* script : page_api_) webkit_user_script_unref(script);
}

WebKitWebView* WebEngine::new_web_view(const std::string& page_script) {
  auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  for (auto* script : page_api_) webkit_user_content_manager_add_script(content.get(), script);
  if (!page_script.empty()) {
    // Runs on every page of the window, the service's included.
    WebKitUserScript* script = webkit_user_script_new(page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "settings",
                                           settings_.get(), "user-content-manager", content.get(), nullptr));
  if (!extra_roots_.empty()) {
    g_signal_connect(view, "load-failed-with-tls-errors",
                     G_CALLBACK(+[](WebKitWebView* v, gchar* uri, GTlsCertificate* certificate, GTlsCertificateFlags,
                                    gpointer roots) -> gboolean {
                       return static_cast<const ExtraRoots*>(roots)->admit(v, uri, certificate);
                     }),
                     &extra_roots_);
  }
  return view;
}

WebKitWebsiteDataManager* WebEngine::data_manager() const {
  return webkit_web_context_get_website_data_manager(context_.get());
}

}  // namespace platform::gtk
