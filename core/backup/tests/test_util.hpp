/*
 * Supports tests that work with real files and programs: a folder that deletes itself, whole-file
 * binary reading and writing, a child process runner that returns exit status and output, and a
 * short way to build a request.
 */
#pragma once
// Temporary folders and running real tools for the backup tests.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/backup/writer.hpp"

namespace kestova::backup::testing {

class TempDir {
public:
  TempDir() {
    // mkdtemp replaces the X's in place, so the pattern must be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "kestova-backup-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    // The overload with an error code does not throw on a failed removal, which would end the
    // program from a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  // The temporary stream closes at the end of the statement, so a tool started next sees the
  // complete file.
  std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct RunResult {
  // Stays -1 when no pipe could be made, and is -1 again when the child was ended by a signal.
  int status = -1;
  std::string out;
};

// Runs argv (no shell), collecting stdout and stderr together.
inline RunResult run(const std::vector<std::string>& argv, const std::string& cwd = {}) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipefd[1], 1);
    ::dup2(pipefd[1], 2);
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    // _exit leaves without running the exit handlers or flushing the buffers copied from the
    // parent. Status 127 also reports a program that could not be started.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipefd[1]);
  // Output is drained to its end before waiting for the child; the other way round, a child that
  // fills the pipe would block and both would wait forever.
  RunResult r;
  std::array<char, 65536> buf;
  ssize_t n;
  while ((n = ::read(pipefd[0], buf.data(), buf.size())) > 0) r.out.append(buf.data(), static_cast<std::size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline BackupRequest req(BackupScope scope, std::string format) {
  BackupRequest r;
  r.scope = std::move(scope);
  r.format = std::move(format);
  return r;
}

}  // namespace kestova::backup::testing
