#include <gtk/gtkunixprint.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>

#include "platform/cups/cups_printers.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_app.hpp"
#include "platform/gtk/print_answer.hpp"
#include "platform/gtk/print_box.hpp"
#include "platform/gtk/ui_thread.hpp"

// The printer service of the application handle: the queues and raw jobs on CUPS, and silent
// printing of a web view's page through WebKit's print operation.

namespace platform::gtk {

namespace {

// One silent print on its way: "finished" follows "failed" too, and releases the operation.
struct SilentPrint {
  PrintCallback done;  // answers once (answer_within)

  static void on_failed(WebKitPrintOperation*, GError* error, gpointer data) {
    static_cast<SilentPrint*>(data)->done(
        fail(error && error->message ? std::string(error->message) : std::string("the print failed")));
  }
  static void on_finished(WebKitPrintOperation* operation, gpointer data) {
    auto* self = static_cast<SilentPrint*>(data);
    self->done({});
    delete self;
    g_object_unref(operation);
  }
};

constexpr double POINTS_PER_HUNDREDTH_MM = 72.0 / 2540.0;

GObjectPtr<GtkPageSetup> page_setup(const cups::Media& media) {
  auto setup = GObjectPtr<GtkPageSetup>::adopt(gtk_page_setup_new());
  // A paper GTK knows by this name keeps its name; any other becomes a custom paper of the size.
  GtkPaperSize* paper = gtk_paper_size_new_from_ipp(media.name.c_str(), media.width * POINTS_PER_HUNDREDTH_MM,
                                                    media.length * POINTS_PER_HUNDREDTH_MM);
  gtk_page_setup_set_paper_size(setup.get(), paper);
  gtk_paper_size_free(paper);
  gtk_page_setup_set_left_margin(setup.get(), media.left / 100.0, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup.get(), media.right / 100.0, GTK_UNIT_MM);
  gtk_page_setup_set_top_margin(setup.get(), media.top / 100.0, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup.get(), media.bottom / 100.0, GTK_UNIT_MM);
  return setup;
}

// The print box's page follows the queue chosen in it. GTK alone lays a raw queue's page out on
// its default paper (A4), whatever paper the queue is set for.
constexpr const char* FOLLOWED = "belvora-paper-followed";

void apply_paper(GtkPrintUnixDialog* box, const std::string& printer, const std::optional<cups::Media>& media) {
  GtkPrinter* chosen = gtk_print_unix_dialog_get_selected_printer(box);
  if (!chosen || printer != gtk_printer_get_name(chosen)) return;  // another queue was chosen meanwhile
  GObjectPtr<GtkPageSetup> setup;
  if (media) {
    setup = page_setup(*media);
  } else if (gtk_print_unix_dialog_get_page_setup_set(box)) {
    // No paper of its own, but an earlier queue's is set: back to the page GTK gives this one.
    setup = GObjectPtr<GtkPageSetup>::adopt(gtk_printer_get_default_page_size(chosen));
    if (!setup) setup = GObjectPtr<GtkPageSetup>::adopt(gtk_page_setup_new());
  } else {
    return;
  }
  gtk_page_setup_set_orientation(setup.get(),
                                 gtk_page_setup_get_orientation(gtk_print_unix_dialog_get_page_setup(box)));
  gtk_print_unix_dialog_set_page_setup(box, setup.get());
  // The box fills its paper list anew, showing this paper, only when its page setup part is
  // embedded again.
  gtk_print_unix_dialog_set_embed_page_setup(box, FALSE);
  gtk_print_unix_dialog_set_embed_page_setup(box, TRUE);
}

void on_printer_chosen(GtkPrintUnixDialog* box, GParamSpec*, gpointer) {
  GtkPrinter* chosen = gtk_print_unix_dialog_get_selected_printer(box);
  if (!chosen) return;
  std::string printer = gtk_printer_get_name(chosen);
  // Printing to a file or the like: no queue to ask.
  if (g_strcmp0(G_OBJECT_TYPE_NAME(gtk_printer_get_backend(chosen)), "GtkPrintBackendCups") != 0)
    return apply_paper(box, printer, std::nullopt);
  // The box may close before the server answers.
  std::shared_ptr<GWeakRef> weak(new GWeakRef, [](GWeakRef* ref) {
    g_weak_ref_clear(ref);
    delete ref;
  });
  g_weak_ref_init(weak.get(), box);
  std::thread([weak, printer = std::move(printer)] {
    std::optional<cups::Media> media = cups::default_media(printer);
    post_to_ui([weak, printer, media] {
      auto alive = GObjectPtr<GObject>::adopt(static_cast<GObject*>(g_weak_ref_get(weak.get())));
      if (alive) apply_paper(GTK_PRINT_UNIX_DIALOG(alive.get()), printer, media);
    });
  }).detach();
}

// WebKit makes the box inside its call and runs it in a loop of its own; the first turn of that
// loop finds it among the toplevels, as the box over `parent`.
gboolean follow_paper(gpointer parent) {
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    auto* window = static_cast<GtkWindow*>(item->data);
    if (!GTK_IS_PRINT_UNIX_DIALOG(window) || gtk_window_get_transient_for(window) != parent ||
        g_object_get_data(G_OBJECT(window), FOLLOWED)) {
      continue;
    }
    g_object_set_data(G_OBJECT(window), FOLLOWED, GINT_TO_POINTER(1));
    g_signal_connect(window, "notify::selected-printer", G_CALLBACK(on_printer_chosen), nullptr);
    on_printer_chosen(GTK_PRINT_UNIX_DIALOG(window), nullptr, nullptr);
  }
  g_list_free(toplevels);
  return G_SOURCE_REMOVE;
}

}  // namespace

void run_print_box(WebKitWebView* view, GtkWindow* parent) {
  GSource* finder = g_idle_source_new();
  g_source_set_callback(finder, follow_paper, parent, nullptr);
  g_source_attach(finder, g_main_context_default());
  // The operation keeps itself alive while its dialog runs.
  WebKitPrintOperation* operation = webkit_print_operation_new(view);
  webkit_print_operation_run_dialog(operation, parent);
  g_object_unref(operation);
  g_source_destroy(finder);
  g_source_unref(finder);
}

SystemPrinters GtkApp::system_printers() { return cups::list_printers(); }

Result<> GtkApp::send_raw(std::string printer, std::vector<std::uint8_t> bytes) {
  return cups::send_raw(printer, bytes);
}

void GtkApp::print_silent(std::string_view label, std::string printer, PrintCallback done) {
  // The queue is looked up off the UI thread first: GTK's own lookup waits for the server, and
  // a server that has stopped answering must not freeze the windows. A queue gone since the
  // list gives an error instead of a print to some other printer.
  std::thread([this, label = std::string(label), printer = std::move(printer), done = std::move(done)]() mutable {
    SystemPrinters printers = cups::list_printers();
    if (!printers.prints_directly) return done(fail(std::string(NO_SILENT_PRINTING)));
    if (std::ranges::find(printers.names, printer) == printers.names.end())
      return done(fail("the printer " + printer + " is not available"));
    // Without a page of its own the print would be laid out on the toolkit's default paper
    // (A4), which a receipt roll prints shrunk or with a long blank feed.
    std::optional<cups::Media> media = cups::default_media(printer);

    // A work item posted to the UI thread is copyable; the completion is not.
    auto pending = std::make_shared<PrintCallback>(std::move(done));
    auto print = [this, label, printer, media, pending] {
      PrintCallback done = std::move(*pending);
      WebWindow* window = find(label);
      if (!window) return done(fail("no window labelled \"" + label + "\""));
      auto settings = GObjectPtr<GtkPrintSettings>::adopt(gtk_print_settings_new());
      gtk_print_settings_set_printer(settings.get(), printer.c_str());
      WebKitPrintOperation* operation = webkit_print_operation_new(window->view());
      webkit_print_operation_set_print_settings(operation, settings.get());
      if (media) webkit_print_operation_set_page_setup(operation, page_setup(*media).get());
      auto* job = new SilentPrint{answer_within(std::move(done), PRINT_ANSWER_DEADLINE)};
      g_signal_connect(operation, "failed", G_CALLBACK(SilentPrint::on_failed), job);
      g_signal_connect(operation, "finished", G_CALLBACK(SilentPrint::on_finished), job);
      webkit_print_operation_print(operation);
    };
    post_to_ui(std::move(print));
  }).detach();
}

}  // namespace platform::gtk
