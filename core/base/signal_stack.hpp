#pragma once

namespace kestova::signal_stack {

// Gives the calling thread a stack of its own for signal handlers (once per
// thread; later calls do nothing). A thread that overflows its stack can then
// still run the fault recorder, which is installed with SA_ONSTACK. Threads
// that run handlers on outside input call this when they start.
void ensure_for_this_thread() noexcept;

}  // namespace kestova::signal_stack
