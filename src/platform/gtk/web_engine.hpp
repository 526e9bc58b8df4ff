#pragma once
// What every web view of the program shares: one WebKit context with its persistent storage,
// the app scheme, the settings and the page API scripts.
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "platform/gtk/extra_roots.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/launch.hpp"

namespace platform::gtk {

class WebEngine {
 public:
  // `server` must outlive the engine. `page_api_scripts` are installed in this order, with
  // the bridge key put in place of its placeholder.
  WebEngine(const std::string& app_id, const LocalPageServer* server, const std::vector<std::string>& page_api_scripts,
            const std::string& bridge_key, std::string_view extra_roots_pem = {});
  WebEngine(const WebEngine&) = delete;
  WebEngine& operator=(const WebEngine&) = delete;
  ~WebEngine();

  // A new web view (floating reference) whose content manager carries the page API and, when
  // given, `page_script`. The caller registers the bridge on that content manager.
  WebKitWebView* new_web_view(const std::string& page_script);

  WebKitWebsiteDataManager* data_manager() const;

 private:
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitSettings> settings_;
  std::vector<WebKitUserScript*> page_api_;
  ExtraRoots extra_roots_;
};

}  // namespace platform::gtk
