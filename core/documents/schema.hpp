#pragma once
// Field presence and types over a sample of a collection's documents: which
// paths occur, in how many documents, with which types and, while they are
// few, which values.
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestova::documents {

inline constexpr std::int64_t kSchemaSampleDefault = 100;
inline constexpr std::int64_t kSchemaSampleMax = 1000;
inline constexpr int kSchemaDepthCap = 4;
inline constexpr std::size_t kSchemaPathCap = 200;
inline constexpr std::size_t kSchemaDistinctValues = 8;

// The sample size field's text: not a number or below 1 → 100; above 1000 → 1000.
std::int64_t schemaSampleSize(std::string_view text);

// {sampledDocs, fields: [{path, docCount, presence, occurrences, types: [{type, count, share}],
//   multiType, topValues: [{value, count}] | null, depthCapped}], omittedPathCount}
nlohmann::ordered_json analyzeSchema(const nlohmann::ordered_json& documents);

// 0 or less "0%", 1 or more "100%", below 1 % "<1%", else the rounded whole percent.
std::string percentText(double share);

}  // namespace kestova::documents
