#pragma once
// The command bridge: takes page calls from the page API's message channel "bv", checks who
// is calling, and hands admitted commands to the program's dispatcher. Every call is
// answered exactly once.
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/invocation.hpp"

namespace platform::gtk {

struct BridgeSettings {
  std::string key;
  std::string version;
  InvokeHandler invoke;
};

// What the bridge needs to know about the web view it serves.
class BridgePage {
 public:
  virtual ~BridgePage() = default;
  virtual const std::string& label() const = 0;
  // The address of the document the web view shows now (its last committed load).
  virtual std::string document_uri() const = 0;
  virtual bool closed() const = 0;
};

// Registers the channel on the content manager. `settings` must outlive it.
void attach_command_bridge(WebKitUserContentManager* content, const BridgeSettings& settings,
                           std::weak_ptr<BridgePage> page);

}  // namespace platform::gtk
