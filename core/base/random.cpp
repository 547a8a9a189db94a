#include "core/base/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/text.hpp"

namespace kestova::random {

void fill(unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // Blocks only until the kernel's pool is first initialised, early in boot.
    const ssize_t n = ::getrandom(out + done, size - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw StudioError("Error", "no random numbers available");
    }
    done += static_cast<std::size_t>(n);
  }
}

std::string hex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  fill(raw.data(), raw.size());
  return text::hex(raw.data(), raw.size());
}

}  // namespace kestova::random
