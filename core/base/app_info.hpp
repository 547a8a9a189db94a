/*
 * Compile-time constants naming the application and the target it was built for. Platform and
 * architecture come from macros the compiler predefines, so nothing is detected at run time, and
 * each falls back to "unknown" when no branch matches.
 */
#pragma once
#include <string_view>

namespace kestova::app {

inline constexpr std::string_view kProductName = "Kestova Studio";
inline constexpr std::string_view kVersion = "0.1.0-rc.3";
inline constexpr std::string_view kDescription = "Kestova Studio — multi-model database IDE";
inline constexpr std::string_view kPublisher = "Kestova";
inline constexpr std::string_view kExecutable = "kestova-studio";
inline constexpr std::string_view kIdentifier = "io.kestova.studio";

// The real build target, so the start line and the identity record never lie.
#if defined(_WIN32)
inline constexpr std::string_view kPlatform = "windows";
#elif defined(__APPLE__)
inline constexpr std::string_view kPlatform = "macos";
#elif defined(__linux__)
inline constexpr std::string_view kPlatform = "linux";
#else
inline constexpr std::string_view kPlatform = "unknown";
#endif

#if defined(__x86_64__) || defined(_M_X64)
// GCC and Clang define the first macro, MSVC the second; both must yield one spelling, so a 64-bit
// x86 Windows build also reports "x86_64".
inline constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
inline constexpr std::string_view kArch = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
inline constexpr std::string_view kArch = "x86";
#else
inline constexpr std::string_view kArch = "unknown";
#endif

}  // namespace kestova::app
