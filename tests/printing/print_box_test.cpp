// The print box for a bill, on a display of the test's own, against a print server of the test's
// own: its page is the default paper of the queue chosen in it, follows each queue chosen after,
// and is the page that reaches the printer.
#include <cups/cups.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>

#include "platform/gtk/print_box.hpp"
#include "platform/gtk/ui_thread.hpp"
#include "printer_listener.hpp"
#include "private_cups.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The box finds the server's queues and their details over the loop; a loaded machine is slow.
constexpr auto DEADLINE = 120s;

// The width in points of the first page of a PDF job; 0 when it names none.
double page_width(const std::string& job) {
  std::size_t at = job.find("/MediaBox");
  if (at == std::string::npos) return 0;
  std::istringstream box(job.substr(job.find('[', at) + 1, 200));
  double x0 = 0, y0 = 0, x1 = 0;
  box >> x0 >> y0 >> x1;
  return x1 - x0;
}

// Runs the default main context until `done` holds or the deadline passes.
bool spin_until(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + DEADLINE;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(10ms);
  }
  return true;
}

GtkPrintUnixDialog* find_box(GtkWindow* parent) {
  GtkPrintUnixDialog* box = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    if (GTK_IS_PRINT_UNIX_DIALOG(item->data) && gtk_window_get_transient_for(GTK_WINDOW(item->data)) == parent)
      box = GTK_PRINT_UNIX_DIALOG(item->data);
  }
  g_list_free(toplevels);
  return box;
}

// The width in mm of the paper the box's paper list shows (the combo box whose rows are page
// setups); 0 when it shows none.
double shown_paper_mm(GtkWidget* widget) {
  if (GTK_IS_COMBO_BOX(widget)) {
    GtkTreeModel* rows = gtk_combo_box_get_model(GTK_COMBO_BOX(widget));
    GtkTreeIter active;
    if (rows && gtk_tree_model_get_n_columns(rows) > 0 &&
        g_type_is_a(gtk_tree_model_get_column_type(rows, 0), G_TYPE_OBJECT) &&
        gtk_combo_box_get_active_iter(GTK_COMBO_BOX(widget), &active)) {
      GObject* row = nullptr;
      gtk_tree_model_get(rows, &active, 0, &row, -1);
      double width = GTK_IS_PAGE_SETUP(row) ? gtk_page_setup_get_paper_width(GTK_PAGE_SETUP(row), GTK_UNIT_MM) : 0;
      if (row) g_object_unref(row);
      if (width > 0) return width;
    }
  }
  double width = 0;
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child && width == 0; child = child->next) width = shown_paper_mm(GTK_WIDGET(child->data));
    g_list_free(children);
  }
  return width;
}

// The steps the user takes in the box: each waits until the box shows `printer` with a page
// `width_mm` wide (or, with 0, a page of neither earlier queue's width), its paper list showing
// that paper, then chooses the next.
struct Step {
  const char* printer;
  double width_mm;
};

struct BoxWalk {
  GtkWindow* parent = nullptr;
  std::vector<Step> steps;
  std::size_t at = 0;
  Clock::time_point deadline = Clock::now() + DEADLINE;
  std::string seen;  // what the box showed last, for a failure's message
  bool printed = false;

  static gboolean tick(gpointer data) {
    auto* self = static_cast<BoxWalk*>(data);
    GtkPrintUnixDialog* box = find_box(self->parent);
    if (!box) return G_SOURCE_CONTINUE;
    if (Clock::now() > self->deadline) {
      gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
      return G_SOURCE_REMOVE;
    }
    GtkPrinter* chosen = gtk_print_unix_dialog_get_selected_printer(box);
    double width = gtk_page_setup_get_paper_width(gtk_print_unix_dialog_get_page_setup(box), GTK_UNIT_MM);
    double shown = shown_paper_mm(GTK_WIDGET(box));
    self->seen = std::string(chosen ? gtk_printer_get_name(chosen) : "(none)") + ", a page " + std::to_string(width) +
                 " mm wide, the list showing " + std::to_string(shown) + " mm";
    const Step& step = self->steps[self->at];
    if (!chosen || g_strcmp0(gtk_printer_get_name(chosen), step.printer) != 0) return G_SOURCE_CONTINUE;
    bool right = step.width_mm > 0 ? std::abs(width - step.width_mm) < 0.5
                                   : std::abs(width - 80) > 0.5 && std::abs(width - 105) > 0.5;
    if (!right || std::abs(shown - width) > 0.5) return G_SOURCE_CONTINUE;
    if (++self->at == self->steps.size()) {
      self->printed = true;
      gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
      return G_SOURCE_REMOVE;
    }
    // As a user choosing the next queue in the list.
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, self->steps[self->at].printer);
    gtk_print_unix_dialog_set_settings(box, settings);
    g_object_unref(settings);
    return G_SOURCE_CONTINUE;
  }
};

}  // namespace

TEST(PrintBox, ThePageFollowsTheQueueChosenInTheBox) {
  printing_test::PrivateCups cups;
  printing_test::PrinterListener printer;
  cups.add_queue("roll", printer.port(), "om_80x200mm_80x200mm");
  cups.add_queue("card", printer.port(), "iso_a6_105x148mm");
  cups.add_queue("plain", printer.port());
  printing_test::run_with_server(cups.socket_path(), "lpadmin -d roll");  // the box opens on it
  ::setenv("CUPS_SERVER", cups.socket_path().c_str(), 1);

  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  platform::gtk::claim_ui_thread();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<p>Bill 1: tea 20</p>", "about:blank");
  ASSERT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(WEBKIT_WEB_VIEW(view)); }));

  // The queue opened on, a queue with another paper, one with none (GTK's own page then, not
  // the last queue's), and back.
  BoxWalk walk;
  walk.parent = GTK_WINDOW(window);
  walk.steps = {{"roll", 80}, {"card", 105}, {"plain", 0}, {"roll", 80}};
  guint ticker = g_timeout_add(50, BoxWalk::tick, &walk);
  platform::gtk::run_print_box(WEBKIT_WEB_VIEW(view), GTK_WINDOW(window));
  g_source_remove(ticker);
  ASSERT_TRUE(walk.printed) << "stuck at step " << walk.at << ", the box showed " << walk.seen << "\n"
                            << cups.log();

  ASSERT_TRUE(spin_until([&] { return printer.job_count() > 0; })) << "nothing printed\n" << cups.log();
  auto job = printer.job(0);
  ASSERT_TRUE(job);
  // The roll's 80 mm (226.8 pt), not the toolkit's A4 (595 pt).
  EXPECT_NEAR(page_width(*job), 226.8, 1.0) << job->substr(0, 400);
  gtk_widget_destroy(window);
}
