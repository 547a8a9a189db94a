#pragma once
// Shared by the identity, administration and cluster operations of the mock.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/mock/mock_bridge.hpp"
#include "core/mock/state.hpp"

namespace kestova::mock::admin {

// Plain failure: {ok: false, error}.
Json fail(std::string message);

// The named argument, or nullptr when args is no object or the member is absent or null.
const Json* arg(const Json& args, std::string_view name);
// The argument when it is a text, else "".
std::string text_arg(const Json& args, std::string_view name);
// The argument as it would read in a message: a text as is, absent as "", else its JSON text.
std::string shown_arg(const Json& args, std::string_view name);

// Current time as ISO-8601 UTC with milliseconds ("2026-07-01T12:00:00.000Z").
std::string now_iso8601();

// 64-bit FNV-1a over the bytes of `text`.
std::uint64_t fnv1a64(std::string_view text);

void add_cluster_ops(OpTable& table);
void add_sample_data_op(OpTable& table);

}  // namespace kestova::mock::admin
