#pragma once
// One kestova-devbridge process for tests over real HTTP, and its start line.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kestova::devbridge::testing {

// One running kestova-devbridge, stopped with SIGTERM when the test ends.
class Process {
public:
  explicit Process(std::vector<std::string> args) {
    args.insert(args.begin(), DEVBRIDGE_EXE);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const int rc = posix_spawn(&pid_, DEVBRIDGE_EXE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) throw std::runtime_error("cannot start " DEVBRIDGE_EXE);
    out_ = fdopen(fds[0], "r");
    char* line = nullptr;
    size_t cap = 0;
    ssize_t n = getline(&line, &cap, out_);
    if (n > 0) startLine_.assign(line, static_cast<std::size_t>(n));
    free(line);
  }

  ~Process() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ != nullptr) fclose(out_);
  }

  const std::string& start_line() const { return startLine_; }

  // Sends SIGTERM and returns the exit status, or -1 when it did not end within five seconds.
  int terminate() {
    kill(pid_, SIGTERM);
    for (int i = 0; i < 500; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  // The rest of stdout after the start line (read once the process has ended).
  std::string remaining_output() {
    std::string rest;
    char buf[256];
    while (std::fgets(buf, sizeof buf, out_) != nullptr) rest += buf;
    return rest;
  }

private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  std::string startLine_;
};

struct StartLine {
  int port = 0;
  std::string user, password;
};

// "Kestova dev bridge at http://127.0.0.1:{port} user={user} password={password}\n"
inline StartLine parse_start_line(const std::string& line) {
  StartLine s;
  const std::string prefix = "Kestova dev bridge at http://127.0.0.1:";
  if (!line.starts_with(prefix) || !line.ends_with("\n")) return s;
  std::size_t space = line.find(' ', prefix.size());
  s.port = std::stoi(line.substr(prefix.size(), space - prefix.size()));
  std::size_t user = line.find(" user=", prefix.size());
  std::size_t password = line.find(" password=", prefix.size());
  if (user == std::string::npos || password == std::string::npos) return StartLine{};
  s.user = line.substr(user + 6, password - user - 6);
  s.password = line.substr(password + 10, line.size() - password - 11);
  return s;
}

}  // namespace kestova::devbridge::testing
