#pragma once
// A store in a fresh folder, removed with the store: for tests whose writes
// must count as saved (a store without a folder answers every write not kept).
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "core/store/store.hpp"

namespace kestova::store {

inline std::shared_ptr<Store> scratch_store() {
  static std::atomic<int> counter{0};
  const auto dir = std::filesystem::temp_directory_path() /
                   ("kestova-store-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(dir);
  return std::shared_ptr<Store>(new Store(dir), [dir](Store* s) {
    delete s;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  });
}

}  // namespace kestova::store
