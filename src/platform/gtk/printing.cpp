#include <gtk/gtkunixprint.h>
#include <webkit2/webkit2.h>

#include <cups/cups.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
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

// The page of one silent print, rendered to a PDF file of our own: the job itself goes to the
// print server through the CUPS layer, which holds it until the server has all of it.
struct PageToPdf {
  std::string path;                                   // the temporary file, removed once read
  std::move_only_function<void(Result<>)> rendered;   // the file is written, or the error
  std::optional<std::string> error;                   // "failed" comes before "finished"

  static void on_failed(WebKitPrintOperation*, GError* error, gpointer data) {
    static_cast<PageToPdf*>(data)->failed(error);
  }
  // The end of the operation, which it owns from here on, and of this print's rendering.
  static void on_finished(WebKitPrintOperation* operation, gpointer data) {
    std::unique_ptr<PageToPdf>(static_cast<PageToPdf*>(data))->finished(operation);
  }

  void failed(const GError* cause) {
    error = cause && cause->message ? cause->message : "the page could not be printed";
  }
  void finished(WebKitPrintOperation* operation) {
    g_object_unref(operation);
    if (error) ::unlink(path.c_str());
    rendered(error ? Result<>(fail(*error)) : Result<>());
  }
};

// The PDF's bytes; the file is removed.
Result<std::string> take_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::unlink(path.c_str());
  if (in.bad() || bytes.empty()) return fail(std::string("the page could not be printed"));
  return bytes;
}

// Room between the CUPS layer's last word and the caller's deadline for the answer, so that a
// job the server takes is never one the caller has already reported as failed.
constexpr auto ANSWER_MARGIN = std::chrono::seconds(5);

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
  const auto started = std::chrono::steady_clock::now();
  // The queue is looked up off the UI thread first: a server that has stopped answering must
  // not freeze the windows. A queue gone since the list gives an error instead of a print to
  // some other printer.
  std::thread([this, started, label = std::string(label), printer = std::move(printer),
               done = std::move(done)]() mutable {
    SystemPrinters printers = cups::list_printers();
    if (!printers.prints_directly) return done(fail(std::string(cups::NO_PRINT_SERVER)));
    if (std::ranges::find(printers.names, printer) == printers.names.end())
      return done(fail("the printer " + printer + " is not available"));
    // Without a page of its own the print would be laid out on the toolkit's default paper
    // (A4), which a receipt roll prints shrunk or with a long blank feed.
    std::optional<cups::Media> media = cups::default_media(printer);

    // A work item posted to the UI thread is copyable; the completion is not.
    auto pending = std::make_shared<PrintCallback>(std::move(done));
    auto render = [this, started, label, printer, media, pending] {
      const auto left = started + PRINT_ANSWER_DEADLINE - std::chrono::steady_clock::now();
      auto answer = std::make_shared<PrintCallback>(answer_within(
          std::move(*pending), std::max(std::chrono::milliseconds(0),
                                        std::chrono::duration_cast<std::chrono::milliseconds>(left))));
      WebWindow* window = find(label);
      if (!window) return (*answer)(fail("no window labelled \"" + label + "\""));

      GErrorOut error;
      gchar* path = nullptr;
      const int fd = g_file_open_tmp("belvora-print-XXXXXX.pdf", &path, error.receive());
      if (fd < 0) return (*answer)(fail("the page could not be printed: " + error_text(error.take())));
      close(fd);
      std::string file(path);
      g_free(path);
      gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
      auto settings = GObjectPtr<GtkPrintSettings>::adopt(gtk_print_settings_new());
      gtk_print_settings_set_printer(settings.get(), "Print to File");
      gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
      gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
      g_free(uri);

      const auto answer_by = started + PRINT_ANSWER_DEADLINE - ANSWER_MARGIN;
      auto* job = new PageToPdf{.path = file, .rendered = [file, printer, answer, answer_by](Result<> rendered) {
        if (!rendered) return (*answer)(std::move(rendered));
        // The file and the conversation with the server block: a thread of their own, the
        // answer on the UI thread.
        std::thread([file, printer, answer, answer_by] {
          Result<std::string> pdf = take_file(file);
          auto outcome = std::make_shared<Result<>>(
              pdf ? cups::submit(printer, CUPS_FORMAT_PDF, *pdf, answer_by) : Result<>(fail(pdf.error())));
          post_to_ui([answer, outcome] { (*answer)(std::move(*outcome)); });
        }).detach();
      }, .error = std::nullopt};
      WebKitPrintOperation* operation = webkit_print_operation_new(window->view());
      webkit_print_operation_set_print_settings(operation, settings.get());
      if (media) webkit_print_operation_set_page_setup(operation, page_setup(*media).get());
      g_signal_connect(operation, "failed", G_CALLBACK(PageToPdf::on_failed), job);
      g_signal_connect(operation, "finished", G_CALLBACK(PageToPdf::on_finished), job);
      webkit_print_operation_print(operation);
    };
    post_to_ui(std::move(render));
  }).detach();
}

}  // namespace platform::gtk
