/*
 * Searches the whole view, so an empty name passes.
 */
#include "platform/names.h"

namespace orvex::platform {

bool file_system_accepts_name(std::string_view part) { return part.find('\0') == std::string_view::npos; }

}  // namespace orvex::platform
