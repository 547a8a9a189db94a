#pragma once
// The thin HTTP adapter: the project's loopback server on 127.0.0.1 feeding
// BridgeServer::handle, with the transport's own guards (Host, body sizes).
#include <cstddef>
#include <memory>

namespace kestova::devbridge {

class BridgeServer;

// Bodies of requests without a live session (logins, probes, refused calls)
// are small; only a logged-in client may send a large one.
inline constexpr std::size_t kMaxAnonymousBody = 8 * 1024;
inline constexpr std::size_t kMaxSessionBody = 64u << 20;

class HttpServer {
public:
  explicit HttpServer(std::shared_ptr<BridgeServer> bridge);
  ~HttpServer();

  // Binds 127.0.0.1:port (0: a free port) and returns the port; throws when binding fails.
  int bind(int port);
  // Serves until stop(); returns false when serving failed.
  bool serve();
  // Safe from any thread, also before serve() runs.
  void stop();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestova::devbridge
