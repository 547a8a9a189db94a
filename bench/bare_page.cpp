// The start-up floor of this machine: a bare GTK 3 + WebKitGTK 4.1 window
// whose page is one document with one inline script making one channel call
// (POST on a custom scheme, answered from the main loop). It uses the same
// web view settings as the studio, so bench/startup.sh can quote the studio's
// figures as ratios to it. Milestones go to $BARE_PAGE_LOG in the studio's
// "startup {what} ms={since process start}" form.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// File-level because the window and view are created in main() but stay in use for as long as
// gtk_main() runs.
GtkWidget* g_window = nullptr;
WebKitWebView* g_view = nullptr;

// Both readings count from boot, so their difference is the age of the process. With 100 ticks per
// second, a start at tick 50000 is 500 s after boot, and an uptime of 500.25 gives 250 ms.
long long ms_since_process_start() {
  std::ifstream stat("/proc/self/stat");
  std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The program name in parentheses may itself hold spaces or brackets, so counting starts after
  // the last ')'. Skipping ") " leaves field 3 first, which is why the loop begins at 3; field 22
  // is the start time in clock ticks.
  std::istringstream rest(content.substr(content.rfind(')') + 2));
  std::string field;
  unsigned long long start_ticks = 0;
  for (int i = 3; i <= 22 && rest >> field; ++i)
    if (i == 22) start_ticks = std::stoull(field);
  std::ifstream up("/proc/uptime");
  double uptime = 0;
  up >> uptime;
  return static_cast<long long>((uptime - static_cast<double>(start_ticks) / sysconf(_SC_CLK_TCK)) * 1000.0);
}

// Logs a name the first time only, so later channel calls or page loads can't add a second line.
// The file is opened for append and closed each time, which puts every line on disk's side of
// stdio at once.
void milestone(const char* what) {
  static std::set<std::string> seen;
  const char* path = std::getenv("BARE_PAGE_LOG");
  if (!path || !seen.insert(what).second) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "startup %s ms=%lld\n", what, ms_since_process_start());
    std::fclose(f);
  }
}

const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head><body><p id=\"o\">…</p>"
    "<script>fetch('/ipc/ping',{method:'POST',body:'{}'}).then(r=>r.text())"
    ".then(t=>{document.getElementById('o').textContent=t;});</script></body></html>";

void answer(WebKitURISchemeRequest* request, const char* body, const char* type) {
  // The stream owns this copy and releases it with g_free, so body need not outlive the call. The
  // -1 means the length is found from the terminating NUL.
  GInputStream* stream = g_memory_input_stream_new_from_data(g_strdup(body), -1, g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(std::strlen(body)));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  // The response takes ownership of headers, which is why they are not released below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Paths under /ipc/ count as channel calls; any other path gets the page itself.
void on_request(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.rfind("/ipc/", 0) == 0) {
    milestone("first-ipc");
    // The idle callback runs after this handler has returned, so it needs its own reference,
    // dropped once the answer is given.
    g_object_ref(request);
    // Answered from the main loop, as the studio does.
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* r = static_cast<WebKitURISchemeRequest*>(data);
          answer(r, "{\"ok\":true,\"result\":{}}", "application/json");
          g_object_unref(r);
          return G_SOURCE_REMOVE;
        },
        request);
    return;
  }
  milestone("first-document");
  answer(request, kPage, "text/html; charset=utf-8");
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer) {
  milestone("window visible");
  // FALSE lets the event go on to other handlers.
  return FALSE;
}

}  // namespace

int main() {
  milestone("main");
  // Must be set before GTK initialises to have effect; the final 0 keeps a value already in the
  // environment.
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) setenv("NO_AT_BRIDGE", "1", 0);
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bare", on_request, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bare");
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The context can only be given at construction, hence g_object_new with a property.
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(g_view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_web_view_load_uri(g_view, "bare://app/index.html");
  g_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(g_window), 1440, 900);
  gtk_container_add(GTK_CONTAINER(g_window), GTK_WIDGET(g_view));
  g_signal_connect(g_window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // Connected before the window is shown, so the first mapping is not missed.
  g_signal_connect(g_window, "map-event", G_CALLBACK(on_map), nullptr);
  gtk_widget_show_all(g_window);
  gtk_main();
  return 0;
}
