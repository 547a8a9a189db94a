#pragma once
// The dev bridge's vector search: the mock keeps the vectors, but its own
// search is a canned answer; here a search really scores every stored vector
// of the collection by its metric, applies the metadata filter and keeps the
// best top-K, as a server's exact flat scan does. Every other operation goes
// on to `rest`.
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/bridge/backend.hpp"

namespace kestova::mock { class MockBridge; }

namespace kestova::devbridge {

using Json = nlohmann::ordered_json;

// Whether `metadata` satisfies `filter` (the server's filter language:
// field → literal or operator map, $and/$or/$not). Throws std::invalid_argument
// with the reason for a filter the language refuses.
bool filter_matches(const Json& filter, const Json& metadata);

// The search's answer as a server gives it: kind json {results, index}, with
// diagnostics naming the plan.
Json vector_search(mock::MockBridge& mock, const Json& args);

class VectorSearchBackend : public bridge::Backend {
public:
  VectorSearchBackend(std::shared_ptr<mock::MockBridge> mock, std::shared_ptr<bridge::Backend> rest);

  bool isMock() const override { return rest_->isMock(); }
  std::string baseUrl() const override { return rest_->baseUrl(); }
  Json call(const std::string& op, const Json& args, const bridge::CancelSignal* cancel = nullptr) override;
  Json operation(const std::string& path, const Json& body, const bridge::CancelSignal* cancel = nullptr) override;
  void setToken(std::optional<std::string> token) override { rest_->setToken(std::move(token)); }
  bool hasToken() const override { return rest_->hasToken(); }
  void setOnUnauthorized(std::function<void()> callback) override { rest_->setOnUnauthorized(std::move(callback)); }

private:
  std::shared_ptr<mock::MockBridge> mock_;
  std::shared_ptr<bridge::Backend> rest_;
};

}  // namespace kestova::devbridge
