// The cursor over a stream's plain text that the hash chains and predictors
// read: the buffer, the current index, and the absolute position used by the
// chains (index + pos_offset - prefix_length).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "deftrace/deflate/deflate_types.h"

namespace orvex::deftrace {

struct DeftraceInput {
  const PlainText* data = nullptr;
  std::int32_t pos = 0;

  std::uint32_t abs_pos() const {
    return static_cast<std::uint32_t>(pos) + static_cast<std::uint32_t>(data->pos_offset) -
           static_cast<std::uint32_t>(data->prefix_length);
  }
  std::size_t size() const { return data->data.size(); }
  std::size_t remaining() const { return data->data.size() - static_cast<std::size_t>(pos); }
  const std::uint8_t* bytes() const { return data->data.data(); }
  const std::uint8_t* cur() const { return data->data.data() + pos; }
};

std::string deftrace_input_debug(const DeftraceInput& input);

}  // namespace orvex::deftrace
