#pragma once
// The system print box for the page of a web view.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace platform::gtk {

// Runs the print box over `parent` on the UI thread and returns when it closes; a print chosen
// in it goes on afterwards. The box's page is the default paper of the queue chosen in it, looked
// up on a worker thread, so a receipt queue gets a receipt-wide page as a silent print does.
void run_print_box(WebKitWebView* view, GtkWindow* parent);

}  // namespace platform::gtk
