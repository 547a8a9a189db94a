#pragma once
#include <string>
#include <string_view>

// The only way the workbench turns names and values into SQL text. Anything
// that writes SQL goes through these two helpers, never through concatenation.
namespace kestova::sql {

// True when `name` is a plain identifier: an ASCII letter or underscore, then
// ASCII letters, digits or underscores.
bool isPlainIdentifier(std::string_view name);

// A plain identifier that is not a reserved word as it is; anything else in
// double quotes with inner double quotes doubled.
std::string quoteIdentifier(std::string_view name);

// True for a word SQL reserves (compared without regard to letter case): such
// a name, even if plain, must be quoted to be read as a name.
bool isReservedWord(std::string_view word);

// A possibly dotted object name ("schema.table") for SQL: each dotted part on
// its own, bare when it is a plain identifier and not a reserved word, else in
// double quotes with inner quotes doubled. A name with an empty part (leading,
// trailing or doubled dot) cannot be split safely and is quoted whole.
std::string quoteQualifiedName(std::string_view name);

// A text literal: single quotes around, inner single quotes doubled.
std::string quoteLiteral(std::string_view value);

// True when `text` is one whole literal of the kinds the workbench makes:
// NULL, an optionally signed integer, true/false, or a single-quoted text with
// inner quotes doubled. Guards builders that receive literals across the channel.
bool isSqlLiteral(std::string_view text);

}  // namespace kestova::sql
