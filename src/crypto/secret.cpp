/*
 * Wipes memory and implements the fixed-capacity buffer that passwords and waiting plaintext live
 * in. The size never exceeds the capacity, bytes given up by shrinking or dropping are zeroed at
 * once, and a move hands over the allocation itself, so it leaves no second copy to wipe.
 */
#include "crypto/secret.h"

#include <sodium.h>

#include <cstring>

#include "util/fault.h"

namespace orvex {

void secure_wipe(void* data, std::size_t size) {
  if (data != nullptr && size != 0) sodium_memzero(data, size);
}

SecretBuffer::SecretBuffer(std::size_t capacity)
    : data_(std::make_unique<std::uint8_t[]>(capacity)), capacity_(capacity) {}

SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept
    : data_(std::move(other.data_)), capacity_(other.capacity_), size_(other.size_) {
  // Zero capacity matches the now null pointer, so the destructor of the emptied buffer wipes
  // nothing.
  other.capacity_ = 0;
  other.size_ = 0;
}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
  if (this != &other) {
    secure_wipe(data_.get(), capacity_);
    data_ = std::move(other.data_);
    capacity_ = other.capacity_;
    size_ = other.size_;
    other.capacity_ = 0;
    other.size_ = 0;
  }
  return *this;
}

SecretBuffer::~SecretBuffer() { secure_wipe(data_.get(), capacity_); }

void SecretBuffer::resize(std::size_t size) {
  ORVEX_CHECK(size <= capacity_);
  // Growing clears nothing: it exposes bytes already written through storage().
  if (size < size_) secure_wipe(data_.get() + size, size_ - size);
  size_ = size;
}

void SecretBuffer::append(std::span<const std::uint8_t> bytes) {
  ORVEX_CHECK(bytes.size() <= capacity_ - size_);
  if (!bytes.empty()) std::memcpy(data_.get() + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

void SecretBuffer::drop_front(std::size_t n) {
  ORVEX_CHECK(n <= size_);
  if (n == 0) return;
  std::memmove(data_.get(), data_.get() + n, size_ - n);
  // With 65537 bytes and n = 65536, one byte moves to the front and the 65536 after it are zeroed.
  secure_wipe(data_.get() + (size_ - n), n);
  size_ -= n;
}

Password Password::from_text(std::string_view text) {
  Password p;
  const std::size_t n = text.size() < MAX_PASSWORD_LEN ? text.size() : MAX_PASSWORD_LEN;
  p.buf_.append(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), n));
  return p;
}

}  // namespace orvex
