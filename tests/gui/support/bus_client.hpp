#pragma once
// The test's own client connection to the session bus, for calling the program's objects.
#include <gio/gio.h>

#include <string>

#include "platform/result.hpp"
#include "support/glib_values.hpp"

namespace gui {

class BusClient {
 public:
  // A connection of its own (not the process's shared one), so that calls made here reach
  // objects that the code under test exports in this very process as from another program.
  BusClient();
  ~BusClient();
  BusClient(const BusClient&) = delete;
  BusClient& operator=(const BusClient&) = delete;

  GDBusConnection* connection() const { return connection_; }

  // Waits for the answer while running the calling thread's default main context, so an object
  // served on that context can answer. `reply_type` nullptr accepts any reply.
  Result<VariantPtr> call(const std::string& destination, const std::string& path, const std::string& interface,
                          const std::string& method, GVariant* args, const char* reply_type = nullptr);

  Result<VariantPtr> get_property(const std::string& destination, const std::string& path,
                                  const std::string& interface, const std::string& name);
  // The a{sv} of every property of an interface.
  Result<VariantPtr> get_all(const std::string& destination, const std::string& path, const std::string& interface);

  bool name_has_owner(const std::string& name);

 private:
  GDBusConnection* connection_ = nullptr;
};

}  // namespace gui
