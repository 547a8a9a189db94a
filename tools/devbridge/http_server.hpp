#pragma once
// The thin HTTP adapter: cpp-httplib on 127.0.0.1 feeding BridgeServer::handle.
#include <memory>

namespace kestova::devbridge {

class BridgeServer;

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
