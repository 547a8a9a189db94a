#pragma once
// Raw loopback clients for stall tests: ones that send a request's head a
// line at a time and never finish it, and ones that keep a connection open
// after an answer. Shared by the tests of every server built on LoopbackServer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace kestova::http::testing {

inline int connect_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline bool send_all(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until the peer closes, `wait` passes, or `enough` bytes came.
inline std::string read_some(int fd, std::chrono::milliseconds wait, std::size_t enough = 1 << 20) {
  std::string out;
  const auto end = std::chrono::steady_clock::now() + wait;
  while (out.size() < enough) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.find("\r\n\r\n") != std::string::npos && enough == (1u << 20)) {
      // A head is in: enough for the callers here, which ask for small answers.
      const auto cl = out.find("Content-Length: ");
      if (cl != std::string::npos) {
        const std::size_t len = std::stoul(out.substr(cl + 16));
        if (out.size() >= out.find("\r\n\r\n") + 4 + len) break;
      }
    }
  }
  return out;
}

// True once the peer has closed the connection (read gives end of stream).
inline bool closed_by_peer(int fd, std::chrono::milliseconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return true;
  }
}

// Holds `slow` connections that sent only part of a head and `idle` ones
// that got an answer and stay open, as a crowd of stalled clients does.
class StalledCrowd {
public:
  StalledCrowd(int port, int slow, int idle, const std::string& host, const std::string& idleRequest) {
    for (int i = 0; i < slow; ++i) {
      const int fd = connect_loopback(port);
      if (fd >= 0) send_all(fd, "GET /slow HTTP/1.1\r\nHost: " + host + "\r\nX-Part: 1\r\n");
      fds_.push_back(fd);
    }
    for (int i = 0; i < idle; ++i) {
      const int fd = connect_loopback(port);
      if (fd >= 0 && send_all(fd, idleRequest)) read_some(fd, std::chrono::milliseconds(5000));
      fds_.push_back(fd);
    }
  }
  // One more header line on every slow connection, as a slow client does.
  void trickle() {
    for (std::size_t i = 0; i < fds_.size(); ++i) send_all(fds_[i], "X-More: 1\r\n");
  }
  ~StalledCrowd() {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  const std::vector<int>& fds() const { return fds_; }

private:
  std::vector<int> fds_;
};

}  // namespace kestova::http::testing
