#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/bridge/backend.hpp"

namespace kestova::mock {

using Json = bridge::Json;
// The state is the mock's own business (core/mock/state.hpp, which needs the
// full JSON header); users of the bridge only see this name.
struct MockState;

// One mock operation: reads and changes the state, returns the answer.
// Called with the bridge's lock held, so handlers never lock themselves.
using MockOp = std::function<Json(MockState& state, const Json& args)>;
using OpTable = std::map<std::string, MockOp, std::less<>>;

// Data operations: SQL, documents, cache, vectors, graphs, LLM text (data_ops.cpp).
void add_data_ops(OpTable& table);
// Identity, capabilities, health, administration, cluster, migrations (admin_ops.cpp).
void add_admin_ops(OpTable& table);

// The offline mock: every operation of the real bridge under the same name,
// answered from state in memory. Thread-safe: one lock around each operation.
class MockBridge : public bridge::Backend {
public:
  MockBridge();
  ~MockBridge() override;

  bool isMock() const override { return true; }
  std::string baseUrl() const override { return "mock://offline"; }
  Json call(const std::string& op, const Json& args, const bridge::CancelSignal* cancel = nullptr) override;
  Json operation(const std::string& path, const Json& body, const bridge::CancelSignal* cancel = nullptr) override;
  void setToken(std::optional<std::string> token) override;
  bool hasToken() const override;
  void setOnUnauthorized(std::function<void()> callback) override;

  // For tests and the dev bridge: run `fn` on the state under the lock.
  template <class Fn>
  auto with_state(Fn&& fn) {
    std::lock_guard lock(mu_);
    return fn(*state_);
  }

private:
  mutable std::mutex mu_;
  std::unique_ptr<MockState> state_;
  OpTable ops_;
  std::optional<std::string> token_;
};

}  // namespace kestova::mock
