/*
 * Keeps a secret in one block and clears the whole capacity, not just the used size, before the
 * block is released. Moves hand over the block itself, so the text is not copied.
 */
#include "cli/secret_text.h"

#include <sodium.h>

#include <cstring>

#include "util/fault.h"

namespace orvex {

void wipe_bytes(void* data, std::size_t size) {
  if (data && size) sodium_memzero(data, size);
}

SecretText::SecretText(std::string_view text)
    : data_(new char[text.size() + 1]), size_(text.size()), capacity_(text.size() + 1) {
  if (!text.empty()) std::memcpy(data_.get(), text.data(), text.size());
}

SecretText SecretText::with_capacity(std::size_t capacity) {
  SecretText s;
  s.data_.reset(new char[capacity]);
  s.capacity_ = capacity;
  wipe_bytes(s.data_.get(), capacity);
  return s;
}

SecretText::SecretText(SecretText&& other) noexcept
    : data_(std::move(other.data_)), size_(other.size_), capacity_(other.capacity_) {
  // With null data and zero capacity, the source's destructor has nothing to wipe.
  other.size_ = 0;
  other.capacity_ = 0;
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    // Must precede the assignment below, which frees the old block.
    wipe();
    data_ = std::move(other.data_);
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.size_ = 0;
    other.capacity_ = 0;
  }
  return *this;
}

SecretText::~SecretText() { wipe(); }

void SecretText::set_size(std::size_t n) {
  ORVEX_CHECK(n <= capacity_);
  size_ = n;
}

void SecretText::wipe() {
  wipe_bytes(data_.get(), capacity_);
  size_ = 0;
}

}  // namespace orvex
