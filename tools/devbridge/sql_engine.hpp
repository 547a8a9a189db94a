#pragma once
// The dev bridge's SQL engine: the bridge's SQL operations answered from a
// real SQLite database, in the server's answer shapes, with the catalogue
// statements (SHOW ...) read from SQLite's own catalogue. Every other model
// stays with the offline mock (SqlBackend routes between the two).
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/bridge/backend.hpp"

struct sqlite3;

namespace kestova::devbridge {

using Json = nlohmann::ordered_json;

class SqlEngine {
public:
  // `path` empty: a private in-memory database holding the demo data set.
  // A file that holds no tables yet is given the demo data set too; any
  // other database is used as it is. Throws std::runtime_error when SQLite
  // cannot open it.
  explicit SqlEngine(const std::string& path = {});
  ~SqlEngine();
  SqlEngine(const SqlEngine&) = delete;
  SqlEngine& operator=(const SqlEngine&) = delete;

  // Whether the demo data set was written at start.
  bool seeded() const { return seeded_; }

  // The `sql` operation: {sql, format, cacheTtlMs, maxRows} → an envelope
  // (kind "rows", "toon" or "json", or an engine failure).
  Json query(const Json& args);
  // `llmSchema` {format}: the `sql_tables` block, as JSON or TOON text.
  Json schema(const Json& args);
  // `sqlExport` {table, format} and `sqlImport` {table, rows}.
  Json export_table(const Json& args);
  Json import_rows(const Json& args);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool seeded_ = false;
};

// The demo data set's SQL script (tools/devbridge/demo/demo.sql).
const char* demo_sql_script();

// Fills a fresh mock with the demo's documents, cache keys, vectors and graph,
// through the mock's own operations.
void seed_mock_demo(bridge::Backend& mock);

// A Backend whose SQL operations go to the engine and everything else to `rest`.
class SqlBackend : public bridge::Backend {
public:
  SqlBackend(std::shared_ptr<SqlEngine> engine, std::shared_ptr<bridge::Backend> rest);

  bool isMock() const override { return rest_->isMock(); }
  std::string baseUrl() const override { return rest_->baseUrl(); }
  Json call(const std::string& op, const Json& args, const bridge::CancelSignal* cancel = nullptr) override;
  Json operation(const std::string& path, const Json& body, const bridge::CancelSignal* cancel = nullptr) override;
  void setToken(std::optional<std::string> token) override { rest_->setToken(std::move(token)); }
  bool hasToken() const override { return rest_->hasToken(); }
  void setOnUnauthorized(std::function<void()> callback) override { rest_->setOnUnauthorized(std::move(callback)); }

private:
  std::shared_ptr<SqlEngine> engine_;
  std::shared_ptr<bridge::Backend> rest_;
};

}  // namespace kestova::devbridge
