// Starts a program and waits for its first HTTP answer: with a start line
// "… http://127.0.0.1:{port}/?token={token}" on stdout it sends one
// POST /ipc/shell_identity with the token, reads the whole answer, then stops
// the program (SIGTERM) and waits for it. A program that prints no such line
// is only waited for, so the same helper times the empty floor program.
//   first_answer PROGRAM [ARG...]     exit 0 when the answer was HTTP 200
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: first_answer PROGRAM [ARG...]\n");
    return 2;
  }
  int fds[2];
  if (::pipe(fds) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[1], &actions, nullptr, argv + 1, environ) != 0) return 1;
  ::close(fds[1]);
  std::string line;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  const auto at = line.find("127.0.0.1:");
  const auto tok = line.find("token=");
  int rc = 0;
  if (at != std::string::npos && tok != std::string::npos) {
    const int port = std::atoi(line.c_str() + at + 10);
    const std::string token = line.substr(tok + 6);
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    rc = 1;
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      const std::string req = "POST /ipc/shell_identity HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nAuthorization: Bearer " + token +
                              "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
      if (::write(s, req.data(), req.size()) == static_cast<ssize_t>(req.size())) {
        std::string answer;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(s, buf, sizeof buf)) > 0) answer.append(buf, static_cast<size_t>(n));
        rc = answer.rfind("HTTP/1.1 200", 0) == 0 ? 0 : 1;
      }
    }
    ::close(s);
    ::kill(pid, SIGTERM);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return rc;
}
