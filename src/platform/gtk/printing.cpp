#include "platform/gtk/gtk_app.hpp"

// The printer service of the application handle.

namespace platform::gtk {

SystemPrinters GtkApp::system_printers() { return {}; }

void GtkApp::print_silent(std::string_view, std::string, PrintCallback done) {
  done(fail(std::string(NO_SILENT_PRINTING)));
}

Result<> GtkApp::send_raw(std::string, std::vector<std::uint8_t>) { return fail(std::string(NO_RAW_PRINTING)); }

}  // namespace platform::gtk
