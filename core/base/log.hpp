#pragma once
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kestova::log {

inline constexpr std::uintmax_t kLogSizeLimit = 262144;

// Appends "{unix seconds} {message}\n" to the diagnostics log. Never fails
// towards the caller and takes no lock: each call opens, appends and closes.
// A file larger than the limit is deleted first. Never pass a secret here.
void log_line(std::string_view message) noexcept;

// The same against an explicit file and clock, for tests.
void append_line(const std::filesystem::path& file, std::string_view message,
                 std::int64_t unix_seconds) noexcept;

// Seconds since 1970 now; 0 when the clock reads earlier.
std::int64_t now_seconds() noexcept;

}  // namespace kestova::log
