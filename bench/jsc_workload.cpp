// Runs the view's heavy work (bench/jsc/workload.ts, bundled by
// bench/jsc_jit.sh) in JavaScriptCore, the engine of the desktop window's web
// process, and prints each phase's milliseconds. Engine settings come from the
// environment (JSC_useJIT=0 and the like), as they would for the web process.
#include <jsc/jsc.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: jsc_workload bundle.js\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str() + "\n;globalThis.workload.run();";
  JSCContext* context = jsc_context_new();
  JSCValue* result = jsc_context_evaluate(context, source.c_str(), static_cast<gssize>(source.size()));
  if (JSCException* e = jsc_context_get_exception(context)) {
    std::fprintf(stderr, "script failed: %s\n", jsc_exception_get_message(e));
    return 1;
  }
  char* s = jsc_value_to_string(result);
  std::printf("%s\n", s);
  g_free(s);
  g_object_unref(result);
  g_object_unref(context);
  return 0;
}
