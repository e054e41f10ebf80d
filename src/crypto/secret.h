// Secrets in memory: keys and passwords live in fixed buffers that are never
// grown or copied behind our back and are overwritten with zeros (through
// libsodium's sodium_memzero, which the compiler may not elide) when dropped.
// Moving a secret moves its bytes and wipes the source. Single-threaded values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace orvex {

// Overwrites the memory with zeros in a way the optimiser keeps.
void secure_wipe(void* data, std::size_t size);

// A fixed-size secret (the 32-byte key): wiped on destruction and after a move.
template <std::size_t N>
class SecretArray {
 public:
  SecretArray() { bytes_.fill(0); }
  SecretArray(const SecretArray&) = delete;
  SecretArray& operator=(const SecretArray&) = delete;
  SecretArray(SecretArray&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }
  SecretArray& operator=(SecretArray&& other) noexcept {
    if (this != &other) {
      bytes_ = other.bytes_;
      other.wipe();
    }
    return *this;
  }
  ~SecretArray() { wipe(); }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return N; }
  std::span<std::uint8_t, N> span() { return std::span<std::uint8_t, N>(bytes_); }
  std::span<const std::uint8_t, N> span() const { return std::span<const std::uint8_t, N>(bytes_); }
  void wipe() { secure_wipe(bytes_.data(), N); }

 private:
  std::array<std::uint8_t, N> bytes_;
};

inline constexpr std::size_t KEY_LEN = 32;
using Key = SecretArray<KEY_LEN>;

// A heap buffer of fixed capacity for secret bytes: it never reallocates, so no
// stale copy is left behind; the whole allocation is wiped when dropped.
class SecretBuffer {
 public:
  SecretBuffer() = default;
  explicit SecretBuffer(std::size_t capacity);
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;
  SecretBuffer(SecretBuffer&& other) noexcept;
  SecretBuffer& operator=(SecretBuffer&& other) noexcept;
  ~SecretBuffer();

  std::size_t capacity() const { return capacity_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }
  std::span<const std::uint8_t> bytes() const { return {data_.get(), size_}; }
  // The whole allocation, for filling in place; set the length with resize().
  std::span<std::uint8_t> storage() { return {data_.get(), capacity_}; }
  // Sets the length (at most the capacity); bytes beyond it are wiped.
  void resize(std::size_t size);
  // Appends bytes; more than the free capacity is a broken invariant.
  void append(std::span<const std::uint8_t> bytes);
  // Removes the first n bytes, moving the rest to the front and wiping the tail.
  void drop_front(std::size_t n);
  void clear() { resize(0); }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

// The longest password accepted from any source, in bytes.
inline constexpr std::size_t MAX_PASSWORD_LEN = 4096;

// A password: UTF-8 bytes in a wiped buffer of MAX_PASSWORD_LEN bytes.
class Password {
 public:
  Password() : buf_(MAX_PASSWORD_LEN) {}
  // Copies text (the caller wipes its own copy); longer than MAX_PASSWORD_LEN is cut.
  static Password from_text(std::string_view text);

  std::span<const std::uint8_t> bytes() const { return buf_.bytes(); }
  bool empty() const { return buf_.empty(); }
  // For filling in place (the console prompt): the storage and the length.
  std::span<std::uint8_t> storage() { return buf_.storage(); }
  void set_length(std::size_t n) { buf_.resize(n); }

 private:
  SecretBuffer buf_;
};

}  // namespace orvex
