/*
 * Runs the desktop window: a GTK top level holding one WebKit view whose pages and commands both
 * travel over a custom URI scheme. run_window stores the dispatcher and callbacks in globals, sets
 * up the view and blocks in the GTK main loop. A scheme request is either answered on that loop or
 * dispatched on a worker whose answer is posted back to it. Dialogs asked for from other threads
 * take the same road: a job is queued on the loop and the caller waits. GTK and WebKit objects are
 * therefore touched by the GUI thread alone while the loop runs.
 */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "core/base/app_info.hpp"
#include "core/base/log.hpp"
#include "core/commands/dispatcher.hpp"
#include "host/documents.hpp"
#include "host/platform/window.hpp"
#include "host/startup.hpp"

namespace kestova::host::platform {
namespace {

constexpr const char* kScheme = "kestova";
constexpr const char* kStartUri = "kestova://app/index.html";
// How many weighted calls (a call counts 15, a loop turn 1) before JavaScriptCore
// compiles a function; its default is 500.
constexpr const char* kJitThreshold = "8000";

// Both are set by run_window and cleared when its loop ends. Dialogs opened without a window
// simply have no parent.
GtkWidget* g_window = nullptr;
WebKitWebView* g_view = nullptr;
// Not owned: the caller's dispatcher must outlive the loop and the workers still using it.
const commands::Dispatcher* g_dispatcher = nullptr;
std::function<void()> g_on_event;
std::function<std::optional<std::string>()> g_stored_theme;
// Atomic because the dialog functions read it from threads other than the GUI's. It decides
// whether a dialog can be handed to the loop.
std::atomic<bool> g_loop_running{false};

// ---- documents and the command channel on the custom scheme ----

void finish(WebKitURISchemeRequest* request, int status, const char* reason, std::string body,
            const std::string& content_type, const std::string& csp) {
  // The size is read before the body is moved from. The bytes then wrap the moved string without
  // another copy, and the string is deleted when the last reference to them goes.
  const gsize size = body.size();
  auto* heap = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream keeps its own reference to the bytes, so this drops only ours.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  // Once headers are set WebKit ignores the separate content type: put it in the headers too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (!csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  // The response takes over the headers, so they are not freed here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  // Null for a request without a body, which reads as an empty string. A stream that is returned
  // belongs to us and is released below.
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  char buf[65536];
  for (;;) {
    // A blocking read on the GUI thread. The size is checked after each append, so the result can
    // pass the cap by at most one buffer of 65536 bytes.
    const gssize n = g_input_stream_read(stream, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buf, static_cast<std::size_t>(n));
    // Past the command cap the rest is not kept: the dispatcher refuses the body anyway.
    if (body.size() > commands::kMaxBodyBytes) break;
  }
  g_object_unref(stream);
  return body;
}

// Carries a worker's result to the main loop. The request inside holds the reference taken before
// the worker started.
struct PendingAnswer {
  WebKitURISchemeRequest* request;
  int status;
  std::string body;
};

// Splits requests by path: "/ipc/" and a command name go to the dispatcher, anything else is
// looked up as a document. Each request gets exactly one finish, now or later from the loop.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  // Only our own web view may use the channel.
  if (webkit_uri_scheme_request_get_web_view(request) != g_view) {
    finish(request, 403, "Forbidden", "forbidden", "text/plain", "");
    return;
  }
  const char* path_c = webkit_uri_scheme_request_get_path(request);
  const std::string path = path_c ? path_c : "/";
  const char* method_c = webkit_uri_scheme_request_get_http_method(request);
  const std::string method = method_c ? method_c : "GET";

  // rfind with position 0 tests only the start of the path. "/ipc/shell_identity" passes, and
  // substr(5) leaves "shell_identity".
  if (path.rfind("/ipc/", 0) == 0) {
    if (method != "POST") {
      finish(request, 405, "Method Not Allowed", R"({"ok":false,"error":{"name":"CommandError","message":"use POST"}})",
             "application/json", "");
      return;
    }
    trace_startup("first-ipc");
    std::string command = path.substr(5);
    std::string body = read_body(request);
    // Both conditions count: a large body would take time to parse and hold up drawing and input,
    // so even an immediate command then goes to a worker.
    if (g_dispatcher->immediate(command) && body.size() <= commands::kImmediateBodyBytes) {
      // Answers from memory: here on the main loop, with no trip through a worker.
      if (auto answer = g_dispatcher->dispatch_text(command, body))
        finish(request, 200, "OK", std::move(*answer), "application/json", "");
      else
        finish(request, 400, "Bad Request",
               R"({"ok":false,"error":{"name":"CommandError","message":"the request body is not JSON"}})",
               "application/json", "");
      return;
    }
    // The handler returns before the answer exists, so the request needs a reference of its own.
    // The loop callback drops it after finish.
    g_object_ref(request);
    commands::run_async([request, command = std::move(command), body = std::move(body)] {
      // Status 400 is only for a body that dispatch_text gives no answer to; whatever answer it
      // does give is sent with 200. The answer is queued at default priority, so it doesn't wait
      // behind idle work.
      auto* pending = new PendingAnswer{request, 200, {}};
      if (auto answer = g_dispatcher->dispatch_text(command, body)) {
        pending->body = std::move(*answer);
      } else {
        pending->status = 400;
        pending->body = R"({"ok":false,"error":{"name":"CommandError","message":"the request body is not JSON"}})";
      }
      // Answer from the main loop: WebKit objects belong to the GUI thread.
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer data) -> gboolean {
            // Frees the pending answer when the callback returns; the request's reference is
            // separate and is dropped by hand.
            std::unique_ptr<PendingAnswer> p(static_cast<PendingAnswer*>(data));
            finish(p->request, p->status, p->status == 200 ? "OK" : "Bad Request", std::move(p->body),
                   "application/json", "");
            g_object_unref(p->request);
            return G_SOURCE_REMOVE;
          },
          pending, nullptr);
    });
    return;
  }

  trace_startup("first-document");
  // The theme is asked for on every document request, so a reload gets the value stored by then.
  // An empty source means no theme.
  auto doc = serve_document(path, g_stored_theme ? g_stored_theme() : std::nullopt);
  if (!doc) {
    finish(request, 404, "Not Found", "not found", "text/plain; charset=utf-8", "");
    return;
  }
  finish(request, 200, "OK", std::move(doc->body), doc->content_type, doc->csp);
}

// ---- page behaviour ----

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  // FALSE leaves other kinds, such as prompts, to WebKit's own dialog.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  // The message is passed through "%s" so that a percent sign in the page's text isn't read as a
  // format.
  GtkWidget* d = gtk_message_dialog_new(GTK_WINDOW(g_window), GTK_DIALOG_MODAL,
                                        confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                        confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                        webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(d), std::string(app::kProductName).c_str());
  // Runs a nested loop until the dialog is answered, so the page's script stays paused as alert
  // and confirm expect. Closing the dialog by other means than OK counts as not confirmed.
  const int response = gtk_dialog_run(GTK_DIALOG(d));
  gtk_widget_destroy(d);
  if (confirm) webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
  const std::string u = uri ? uri : "";
  // The slash after "app" is part of the prefix, so a host that merely begins with "app" doesn't
  // match. Requests for a new window never pass here, even for our own documents.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && u.rfind(std::string(kScheme) + "://app/", 0) == 0)
    return FALSE;  // our own documents
  // Nothing else is ever loaded into the window; web links open in the user's browser.
  if (u.rfind("https://", 0) == 0 || u.rfind("http://", 0) == 0)
    gtk_show_uri_on_window(GTK_WINDOW(g_window), u.c_str(), GDK_CURRENT_TIME, nullptr);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  log::log_line(std::string("panic: web process terminated (") +
                (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory limit") + "); reloading");
  // Starts again at the first page, because the state the page held in memory went with its
  // process.
  webkit_web_view_load_uri(view, kStartUri);
}

// Drops from outside the window never reach the page; drags inside it do.
gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  // The source widget is non-null only for a drag begun in this program. FALSE lets the view's own
  // handler take it.
  if (gtk_drag_get_source_widget(context) != nullptr) return FALSE;
  // Action 0 tells the source that nothing can be dropped here.
  gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
  return TRUE;
}
gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (gtk_drag_get_source_widget(context) != nullptr) return FALSE;
  // Ends the drag as unsuccessful and without asking the source to delete its data.
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

// Draws the window icon in memory as 32 by 32 pixels of four bytes (red, green, blue, alpha), so
// no image file has to be found at run time.
GdkPixbuf* make_icon() {
  constexpr int n = 32;
  auto* pixels = static_cast<guchar*>(g_malloc(n * n * 4));
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      guchar* p = pixels + (y * n + x) * 4;
      // Distances to the nearest side edge and to the nearest top or bottom edge; they let one
      // test round all four corners.
      const int dx = std::min(x, n - 1 - x), dy = std::min(y, n - 1 - y);
      // Transparent outside a circle of radius 5. Pixel (1,1) gives 16 + 16 = 32, above 25, and is
      // cut; (2,1) gives 9 + 16 = 25 and stays.
      const bool corner = dx < 5 && dy < 5 && (5 - dx) * (5 - dx) + (5 - dy) * (5 - dy) > 25;
      // a "K": stem at x 9..12, arms from the middle to the corners
      const bool stem = x >= 9 && x <= 12 && y >= 7 && y <= 24;
      const int mid = 16;
      // A diagonal band five pixels wide: x runs 11 to 15 in row 16 and 20 to 24 in row 7. The
      // lower arm mirrors it, from row 15 down to row 24.
      const bool arm_up = y <= mid && y >= 7 && std::abs((x - 13) - (mid - y)) <= 2 && x <= 24;
      const bool arm_down = y >= mid - 1 && y <= 24 && std::abs((x - 13) - (y - mid + 1)) <= 2 && x <= 24;
      const bool white = stem || arm_up || arm_down;
      p[0] = white ? 255 : 31;
      p[1] = white ? 255 : 111;
      p[2] = white ? 255 : 235;
      p[3] = corner ? 0 : 255;
    }
  }
  // The pixbuf uses the buffer without copying it, so the buffer must not be freed here; the
  // callback frees it along with the pixbuf. A row is 32 * 4 = 128 bytes.
  return gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, TRUE, 8, n, n, n * 4,
                                  [](guchar* data, gpointer) { g_free(data); }, nullptr);
}

// Takes the place of GTK's own event handler, so each event must be passed on or the window would
// stop reacting. The callback runs first and for every event, so it has to be quick.
void on_gdk_event(GdkEvent* event, gpointer) {
  if (g_on_event) g_on_event();
  gtk_main_do_event(event);
}

// GLib calls this from the main loop and not inside the signal handler, which is what makes
// calling GTK here allowed. Quitting lets run_window return normally.
gboolean on_stop_signal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

// The widget's visible flag is set as soon as it is shown; the GDK window is viewable only once it
// is really mapped. Both pointers can be null early on, which answers false.
bool any_window_visible() {
  if (!g_window || !gtk_widget_get_visible(g_window)) return false;
  GdkWindow* w = gtk_widget_get_window(g_window);
  return w && gdk_window_is_viewable(w);
}

// Blocks until the window is closed or a stop signal arrives. Returns the reason when the window
// could not be set up, and nullopt after a normal run.
std::optional<std::string> run_window(const commands::Dispatcher& dispatcher, std::function<void()> on_event,
                                      std::function<std::optional<std::string>()> stored_theme) {
  // The globals are filled before the scheme is registered, because its handler uses the
  // dispatcher without a null check.
  g_dispatcher = &dispatcher;
  g_stored_theme = std::move(stored_theme);
  g_on_event = std::move(on_event);

  // Without a session bus there is no accessibility bus either (headless and
  // kiosk runs); skip the bridge instead of waiting for it.
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) setenv("NO_AT_BRIDGE", "1", 0);

  // JavaScriptCore compiles a function after about 35 calls by default, so
  // the view's start-up code (the first render, run once) left ~6 MB of
  // compiled code and compiler pages in the web process. Compiling after
  // about 530 calls keeps run-once code interpreted while the heavy views'
  // hot paths still compile in their first milliseconds (bench/jsc_jit.sh
  // runs them both ways). The web process inherits these; a value already in
  // the environment wins.
  setenv("JSC_thresholdForJITAfterWarmUp", kJitThreshold, 0);
  // Both must be set before the load below starts the web process, since a process gets its
  // environment at launch.
  setenv("JSC_thresholdForJITSoon", kJitThreshold, 0);

  int argc = 0;
  char** argv = nullptr;
  trace_startup("gtk init begin");
  // Unlike gtk_init, this reports a missing display instead of ending the program, so the caller
  // can still log the reason.
  if (!gtk_init_check(&argc, &argv)) {
    const char* display = std::getenv("DISPLAY");
    return std::string("cannot open the display") + (display ? std::string(" ") + display : " (DISPLAY is not set)");
  }

  trace_startup("gtk init end");
  WebKitWebContext* context = webkit_web_context_new();
  // Registered before the view exists, so the first load already finds its handler.
  webkit_web_context_register_uri_scheme(context, kScheme, on_scheme_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure makes WebKit treat the scheme like https, without mixed-content limits; CORS-enabled
  // lets pages send it cross-origin requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  // The model that caches least.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  trace_startup("context created");
  // The context can only be given at construction, so the view is made with g_object_new and the
  // property.
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  trace_startup("web view created");
  if (!g_view) return std::string("the web view could not be created");
  WebKitSettings* settings = webkit_web_view_get_settings(g_view);
  // Only the variable's presence counts, so even KESTOVA_STUDIO_DEVTOOLS=0 turns the tools on.
  webkit_settings_set_enable_developer_extras(settings, std::getenv("KESTOVA_STUDIO_DEVTOOLS") != nullptr);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Software compositing costs ~80 MB and buys a database tool nothing; opt in with KESTOVA_STUDIO_GPU=1.
  if (!std::getenv("KESTOVA_STUDIO_GPU"))
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // Connected before the load is requested, so the first navigation already goes through
  // on_decide_policy.
  g_signal_connect(g_view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  g_signal_connect(g_view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(g_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  g_signal_connect(g_view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
  g_signal_connect(g_view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
  // Start the web process now: it launches while the window is being built.
  webkit_web_view_load_uri(g_view, kStartUri);
  trace_startup("load requested");

  g_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(g_window, "main");
  gtk_window_set_title(GTK_WINDOW(g_window), std::string(app::kProductName).c_str());
  gtk_window_set_default_size(GTK_WINDOW(g_window), 1440, 900);
  GdkGeometry hints{};
  // The minimum is in pixels and keeps the user from shrinking the window below 1024 by 640.
  hints.min_width = 1024;
  hints.min_height = 640;
  gtk_window_set_geometry_hints(GTK_WINDOW(g_window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(g_window), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(g_window), TRUE);
  GdkPixbuf* icon = make_icon();
  gtk_window_set_icon(GTK_WINDOW(g_window), icon);
  // The window keeps its own reference to the icon.
  g_object_unref(icon);
  gtk_container_add(GTK_CONTAINER(g_window), GTK_WIDGET(g_view));
  // Closing the window ends the main loop, and with it run_window.
  g_signal_connect(g_window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  g_unix_signal_add(SIGINT, on_stop_signal, nullptr);
  g_unix_signal_add(SIGTERM, on_stop_signal, nullptr);
  // Must come after gtk_init_check, which installs GTK's own event handler and would overwrite
  // this one.
  gdk_event_handler_set(on_gdk_event, nullptr, nullptr);

  gtk_widget_show_all(g_window);
  gtk_window_present(GTK_WINDOW(g_window));
  gtk_widget_grab_focus(GTK_WIDGET(g_view));

  // Set just before the loop starts: from here on other threads may queue dialogs and count on
  // someone running them.
  g_loop_running = true;
  gtk_main();
  g_loop_running = false;
  // Cleared so that any_window_visible answers false and a later error dialog doesn't name the old
  // window as its parent.
  g_window = nullptr;
  g_view = nullptr;
  return std::nullopt;
}

namespace {

// Must run on the thread that owns GTK; it returns only when the dialog has been closed.
void run_error_dialog(const std::string& title, const std::string& text) {
  GtkWidget* d = gtk_message_dialog_new(g_window ? GTK_WINDOW(g_window) : nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                        GTK_BUTTONS_OK, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(d), title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
  gtk_dialog_run(GTK_DIALOG(d));
  gtk_widget_destroy(d);
}

}  // namespace

// Writes to stderr first, so the text is out even when no dialog can be shown. While the loop
// runs, call it from another thread: the GUI thread would wait for a callback only it can run.
void show_error_dialog(const std::string& title, const std::string& text) {
  std::fprintf(stderr, "%s\n\n%s\n", title.c_str(), text.c_str());
  if (g_loop_running) {
    // The GUI thread owns GTK: hand the dialog over and wait for it to close.
    // If the loop does not take it within a while (it is stuck), stderr must do.
    struct Job {
      std::string title, text;
      std::promise<void> shown;
      std::promise<void> done;
    };
    // On the heap because the wait below can give up. The queued callback may still run later and
    // use the job, so it is deleted only after the dialog is known to be done.
    auto* job = new Job{title, text, {}, {}};
    auto shown = job->shown.get_future();
    auto finished = job->done.get_future();
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* j = static_cast<Job*>(data);
          // Signalled before the dialog opens: the five-second limit covers only the start, and
          // the user may take as long as they like to read.
          j->shown.set_value();
          run_error_dialog(j->title, j->text);
          j->done.set_value();
          return G_SOURCE_REMOVE;
        },
        job);
    // A loop that does not even start the dialog is stuck: stderr above must do.
    if (shown.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return;
    finished.wait();
    delete job;
    return;
  }
  // No loop is running, so the dialog runs on the calling thread, after starting GTK if that
  // hasn't happened yet.
  int argc = 0;
  char** argv = nullptr;
  if (!gtk_init_check(&argc, &argv)) return;  // no display: stderr above is all we can do
  run_error_dialog(title, text);
}

namespace {

// Turns each filter into glob patterns for the chooser. A lone "*" matches every file, names
// without a dot included, where "*.*" would not.
void add_filters(GtkFileChooser* fc, const std::vector<SaveFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      if (ext == "*") {
        gtk_file_filter_add_pattern(filter, "*");
      } else {
        // Patterns are case-sensitive; accept any case of the extension.
        std::string pattern = "*.";
        // Letters become a two-case set and other characters are copied: "db3" gives
        // "*.[dD][bB]3".
        for (char c : ext) {
          if (std::isalpha(static_cast<unsigned char>(c))) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            pattern += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            pattern += ']';
          } else {
            pattern += c;
          }
        }
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
    }
    gtk_file_chooser_add_filter(fc, filter);  // takes ownership
  }
}

// Runs a native file chooser on the GUI thread and waits for its answer.
std::optional<std::string> run_chooser(GtkFileChooserAction action, const std::string& suggested_name,
                                       const std::vector<SaveFilter>& filters) {
  // Without a running loop nothing would ever run the job, and the wait below would not end.
  if (!g_loop_running) throw std::runtime_error("file dialogs are only available in the desktop window");
  struct Job {
    GtkFileChooserAction action;
    std::string name;
    std::vector<SaveFilter> filters;
    std::promise<std::optional<std::string>> result;
  };
  // Can live on the stack, unlike the error dialog's job: the wait below has no time limit, so
  // this frame outlasts the callback's use of it.
  Job job{action, suggested_name, filters, {}};
  auto future = job.result.get_future();
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        const bool save = j->action == GTK_FILE_CHOOSER_ACTION_SAVE;
        GtkFileChooserNative* chooser =
            gtk_file_chooser_native_new(save ? "Save file" : "Open file", g_window ? GTK_WINDOW(g_window) : nullptr,
                                        j->action, save ? "_Save" : "_Open", "_Cancel");
        GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
        if (save) {
          // The chooser asks before an existing file is picked; write_text_file then replaces it
          // without asking.
          gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
          gtk_file_chooser_set_current_name(fc, j->name.c_str());
        }
        add_filters(fc, j->filters);
        std::optional<std::string> path;
        // Cancelling leaves the path empty, and so does a choice that has no local file name; the
        // caller gets nullopt for both.
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
          if (char* p = gtk_file_chooser_get_filename(fc)) {
            path = p;
            g_free(p);
          }
        }
        g_object_unref(chooser);
        // Must be the last use of the job: the waiting thread wakes here and its stack frame may
        // be gone at once.
        j->result.set_value(std::move(path));
        return G_SOURCE_REMOVE;
      },
      &job);
  // Blocks the calling thread for as long as the dialog is open, so it must not be the GUI thread.
  return future.get();
}

}  // namespace

std::optional<std::string> save_dialog(const std::string& suggested_name, const std::vector<SaveFilter>& filters) {
  return run_chooser(GTK_FILE_CHOOSER_ACTION_SAVE, suggested_name, filters);
}

// The suggested name is left empty because the chooser sets one only when saving.
std::optional<std::string> open_dialog(const std::vector<SaveFilter>& filters) {
  return run_chooser(GTK_FILE_CHOOSER_ACTION_OPEN, std::string(), filters);
}

}  // namespace kestova::host::platform
