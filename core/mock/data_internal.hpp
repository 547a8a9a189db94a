#pragma once
// Shared by the data operations of the mock (documents, cache, SQL, vectors, graphs).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/mock/mock_bridge.hpp"
#include "core/mock/state.hpp"

namespace kestova::mock::data {

// The mock diagnostics every engine result carries.
Json diagnostics();
// Engine success: {ok, status "ok", diagnostics, kind, <kind>: payload}.
Json engine_ok(std::string_view kind, Json payload);
// Engine failure: {ok false, status "error", error, diagnostics}.
Json engine_fail(const std::string& message);
// "{what} is not available in mock mode — connect to a server to run it".
Json not_available(const std::string& what);
// Plain forms (bulk import/export): {ok: true} to add fields to, {ok: false, error}.
Json plain_ok();
Json plain_fail(const std::string& message);

// The named argument, or nullptr when absent or null.
const Json* arg(const Json& args, std::string_view name);
// A name or id argument as text: a text as is, a number or boolean as its JSON
// text, absent or anything else "".
std::string name_arg(const Json& args, std::string_view name);
// A whole number argument (a fractional number rounds down); nullopt otherwise.
std::optional<std::int64_t> int_arg(const Json& args, std::string_view name);
// Non-empty text, else nullopt.
std::optional<std::string> nonempty_text(const Json* value);
// The argument echoed as given, null when absent.
Json echo(const Json& args, std::string_view name);
// A value as cache text: a text as is, anything else as compact JSON.
std::string to_cache_text(const Json& value);

void add_document_ops(OpTable& table);
// The aggregation subset, whole-document replace and the index table (document_aggregate.cpp).
void add_document_aggregate_ops(OpTable& table);
// A document's key in its collection: a text id as is; a number id apart from
// every text, so 7 and "7" are two documents.
std::string document_key(const Json* id);
void add_cache_ops(OpTable& table);
void add_sql_ops(OpTable& table);
void add_vector_ops(OpTable& table);
void add_graph_ops(OpTable& table);
// Schema routes, a counted degree (graph_extra.cpp); ops named by a path are
// reached through the generic operation.
void add_graph_extra_ops(OpTable& table);
// The sample graph "metro".
void seed_graph_sample(MockState& state);

}  // namespace kestova::mock::data
