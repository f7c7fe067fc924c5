// Printing the page through WebKitGTK's own print operation: A4 with even
// margins, the page's print style sheet doing the rest.
#include <memory>
#include <utility>

#include "shell/gtk/web_view.hpp"

namespace vesk::gtk {

namespace {

constexpr double kMarginMm = 16.0;

// One running print operation; it lives until the engine says it finished.
struct PrintJob {
  GObjectPtr<WebKitPrintOperation> operation;
  std::function<void(bool, std::optional<std::string>)> done;
  std::optional<std::string> error;
  bool printing = true;  // false: the dialog was cancelled

  void finish() {
    if (!done) return;
    auto call = std::move(done);
    done = nullptr;
    call(printing && !error, std::move(error));
  }
};

GObjectPtr<GtkPageSetup> a4Setup() {
  GObjectPtr<GtkPageSetup> setup(gtk_page_setup_new());
  GPtr<GtkPaperSize, gtk_paper_size_free> a4(gtk_paper_size_new(GTK_PAPER_NAME_A4));
  gtk_page_setup_set_paper_size(setup.get(), a4.get());
  gtk_page_setup_set_top_margin(setup.get(), kMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup.get(), kMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup.get(), kMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup.get(), kMarginMm, GTK_UNIT_MM);
  return setup;
}

// The job answers once the engine has handed every page over ("finished"
// comes after "failed" too); it is freed then.
PrintJob* startJob(WebKitWebView* view, std::function<void(bool, std::optional<std::string>)> done) {
  auto* job = new PrintJob{GObjectPtr<WebKitPrintOperation>(webkit_print_operation_new(view)), std::move(done), {}};
  g_signal_connect(job->operation.get(), "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer data) {
                     auto* j = static_cast<PrintJob*>(data);
                     j->error = error && error->message ? error->message : "unknown";
                   }),
                   job);
  g_signal_connect(job->operation.get(), "finished", G_CALLBACK(+[](WebKitPrintOperation* op, gpointer data) {
                     auto* j = static_cast<PrintJob*>(data);
                     g_signal_handlers_disconnect_by_data(op, data);
                     j->finish();
                     delete j;
                   }),
                   job);
  webkit_print_operation_set_page_setup(job->operation.get(), a4Setup().get());
  return job;
}

}  // namespace

void WebView::printToPdf(const std::string& path, std::function<void(std::optional<std::string>)> done) {
  if (!view_) return done(std::string("the web view is gone"));
  GError* raw = nullptr;
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
  GErrorPtr err(raw);
  if (!uri) return done(std::string(err ? err->message : "bad path"));
  PrintJob* job =
      startJob(view_, [done = std::move(done)](bool, std::optional<std::string> error) { done(std::move(error)); });
  // GTK's file printer: the PDF goes to the URI, no dialog is shown.
  GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
  gtk_print_settings_set_printer(settings.get(), "Print to File");
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
  webkit_print_operation_set_print_settings(job->operation.get(), settings.get());
  webkit_print_operation_print(job->operation.get());
}

void WebView::print(std::function<void(bool, std::optional<std::string>)> done) {
  if (!view_) return done(false, std::string("the web view is gone"));
  // The dialog runs a loop of its own; started from an idle callback, the
  // page's request has been taken in before it blocks.
  using Pending = std::pair<WebView*, std::function<void(bool, std::optional<std::string>)>>;
  g_idle_add(
      +[](gpointer data) -> gboolean {
        std::unique_ptr<Pending> p(static_cast<Pending*>(data));
        WebView* self = p->first;
        if (!self->view_) {
          p->second(false, std::string("the web view is gone"));
          return G_SOURCE_REMOVE;
        }
        GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(self->view_));
        PrintJob* job = startJob(self->view_, std::move(p->second));
        if (webkit_print_operation_run_dialog(job->operation.get(), GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr) ==
            WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
          // Cancelled: nothing prints and "finished" never comes.
          g_signal_handlers_disconnect_by_data(job->operation.get(), job);
          job->printing = false;
          job->finish();
          delete job;
        }
        return G_SOURCE_REMOVE;
      },
      new Pending(this, std::move(done)));
}

}  // namespace vesk::gtk
