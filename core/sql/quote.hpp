#pragma once
#include <string>
#include <string_view>

// The only way the workbench turns names and values into SQL text. Anything
// that writes SQL goes through these two helpers, never through concatenation.
namespace kestova::sql {

// True when `name` is a plain identifier: an ASCII letter or underscore, then
// ASCII letters, digits or underscores.
bool isPlainIdentifier(std::string_view name);

// A plain identifier as it is; anything else in double quotes with inner
// double quotes doubled.
std::string quoteIdentifier(std::string_view name);

// A text literal: single quotes around, inner single quotes doubled.
std::string quoteLiteral(std::string_view value);

// True when `text` is one whole literal of the kinds the workbench makes:
// NULL, an optionally signed integer, true/false, or a single-quoted text with
// inner quotes doubled. Guards builders that receive literals across the channel.
bool isSqlLiteral(std::string_view text);

}  // namespace kestova::sql
