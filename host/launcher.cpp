// kestova-studio: hands over (exec, same process) to the program that does the
// work: kestova-studio-serve for --serve (and --help/--version, which need no
// display), kestova-studio-desktop for the window. Only the desktop program
// loads GTK and WebKit (about 185 shared objects, 65-75 ms of CPU before its
// main), so a headless start pays for none of it. Plain libc: this program's
// own start is part of every start.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace {

bool takes_value(const char* option) {
  return !strcmp(option, "--port") || !strcmp(option, "--token") || !strcmp(option, "--token-file") ||
         !strcmp(option, "--max-upload-mb");
}

bool headless(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (takes_value(argv[i])) {
      ++i;
      continue;
    }
    if (!strcmp(argv[i], "--serve") || !strcmp(argv[i], "--help") || !strcmp(argv[i], "-h") ||
        !strcmp(argv[i], "--version"))
      return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = headless(argc, argv) ? "kestova-studio-serve" : "kestova-studio-desktop";
  // Beside this executable, wherever it was installed or linked from.
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) {
    fprintf(stderr, "kestova-studio: cannot find its own folder: %s\n", strerror(errno));
    return 127;
  }
  path[n] = '\0';
  char* slash = strrchr(path, '/');
  const size_t dirLength = slash ? static_cast<size_t>(slash - path + 1) : 0;
  if (dirLength + strlen(program) + 1 > sizeof path) {
    fprintf(stderr, "kestova-studio: its folder's path is too long\n");
    return 127;
  }
  strcpy(path + dirLength, program);
  execv(path, argv);
  fprintf(stderr, "kestova-studio: cannot start %s: %s\n", path, strerror(errno));
  return 127;
}
