#include "core/base/signal_stack.hpp"

#include <signal.h>
#include <sys/mman.h>

#include <cstddef>

namespace kestova::signal_stack {
namespace {

// Room for the recorder's handler (a few hundred bytes of locals) with a wide margin.
constexpr std::size_t kSize = 64 * 1024;

class ThreadStack {
public:
  ThreadStack() {
    void* p = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (p == MAP_FAILED) return;
    stack_t ss{};
    ss.ss_sp = p;
    ss.ss_size = kSize;
    ss.ss_flags = 0;
    if (::sigaltstack(&ss, nullptr) != 0) {
      ::munmap(p, kSize);
      return;
    }
    memory_ = p;
  }
  ~ThreadStack() {
    if (!memory_) return;
    // The thread is ending: switch the alternate stack off before freeing it.
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(memory_, kSize);
  }
  ThreadStack(const ThreadStack&) = delete;
  ThreadStack& operator=(const ThreadStack&) = delete;

private:
  void* memory_ = nullptr;
};

}  // namespace

void ensure_for_this_thread() noexcept {
  thread_local ThreadStack stack;
  (void)stack;
}

}  // namespace kestova::signal_stack
