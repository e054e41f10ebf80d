// Internal faults: a broken invariant found at run time. It is thrown as
// InternalFault, unwinds the operation, and is reported by the entry point's
// fault report unless the thread has FAULT_REPORT_MUTED set (the guarded calls
// into the Deflate reconstruction set it and turn the fault into a failure).
#pragma once

#include <stdexcept>
#include <string>

namespace orvex {

class InternalFault : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Per-thread: while set, a fault of this thread is not reported on standard error.
extern thread_local bool FAULT_REPORT_MUTED;

[[noreturn]] void internal_fault(const std::string& what);

// Checks an invariant; a false condition throws InternalFault.
#define ORVEX_CHECK(cond)                                                              \
  do {                                                                                 \
    if (!(cond)) ::orvex::internal_fault(std::string("check failed: ") + #cond + " (" + \
                                         __FILE__ + ":" + std::to_string(__LINE__) + ")"); \
  } while (0)

// Runs fn with FAULT_REPORT_MUTED set on this thread, clearing it afterwards on
// every path (also when fn throws).
template <class Fn>
decltype(auto) with_fault_report_muted(Fn&& fn) {
  struct Restore {
    ~Restore() { FAULT_REPORT_MUTED = false; }
  } restore;
  FAULT_REPORT_MUTED = true;
  return fn();
}

}  // namespace orvex
