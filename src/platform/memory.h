// Memory advice for large blocks that are read and written at random (codec
// models). Only advice: the contents of a block never change, and a system that
// does not take the advice runs the same, only slower.
#pragma once

#include <cstddef>

namespace orvex::platform {

// Asks the system to back the whole huge pages inside [p, p + size) with huge
// pages, which saves most address-translation misses on random access. Pages
// are still committed only when first touched. Failures are ignored.
void advise_huge_pages(void* p, std::size_t size);

}  // namespace orvex::platform
