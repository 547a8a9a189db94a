// kestova-studio-serve: `kestova-studio --serve` without a window. It links no
// GTK or WebKit, so it starts in the time the core's own libraries take.
#include "host/cli.hpp"

int main(int argc, char** argv) {
  kestova::host::Options options;
  if (!kestova::host::begin_process(argc, argv, options)) return 2;
  return kestova::host::run_headless(options);
}
