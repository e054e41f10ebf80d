/*
 * Rethrows the stored exception to sort it by type; a null pointer, an empty message or a
 * non-standard exception all give "internal error".
 */
#include "tasks/tasks.h"

#include <new>
#include <stdexcept>

namespace orvex::tasks {

std::string task_failure_text(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    const std::string what = e.what();
    return what.empty() ? std::string("internal error") : what;
  } catch (...) {
  }
  return "internal error";
}

}  // namespace orvex::tasks
