#pragma once
#include <cstddef>
#include <string>

// Unguessable bytes from the kernel's generator (tokens, file and result ids).
// Not a library's pool: nothing to seed or load, and the same source in every
// program that links the core.
namespace kestova::random {

// Fills `out` or throws StudioError("no random numbers available").
void fill(unsigned char* out, std::size_t size);

// `bytes` random bytes as lower-case hex (twice as many characters).
std::string hex(std::size_t bytes);

}  // namespace kestova::random
