// Internal: liblzma's return codes as the texts and error kinds users see.
#pragma once

#include "util/io_error.h"

namespace orvex {

// ret is an lzma_ret value.
const char* lzma_ret_text(int ret);
IoErrorKind lzma_decode_error_kind(int ret);

}  // namespace orvex
