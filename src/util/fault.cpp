/*
 * Holds each thread's mute flag, initially clear, and the throw behind ORVEX_CHECK.
 */
#include "util/fault.h"

namespace orvex {

thread_local bool FAULT_REPORT_MUTED = false;

void internal_fault(const std::string& what) { throw InternalFault(what); }

}  // namespace orvex
